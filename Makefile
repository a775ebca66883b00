BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build test run bench clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300

run: build
	@if [ -x $(BUILD)/app/quillora ]; then $(BUILD)/app/quillora; \
	else echo "The application's executable is not built yet; 'make test' runs what exists."; fi

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)

BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build test run bench clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Every process a test starts carries the run's mark in its environment: what still carries it
# once ctest ends outlived its test. ctest's own status is kept; a leftover process fails a run
# that passed.
test: build
	@mark=$$$$-$$(date +%s); status=0; rm -f $(BUILD)/Testing/junit.xml; \
	QUILLORA_TEST_RUN=$$mark ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure --timeout 300 \
	  --output-junit $(abspath $(BUILD))/Testing/junit.xml || status=$$?; \
	python3 scripts/after_tests.py $(abspath $(BUILD))/Testing/junit.xml $$mark || [ $$status -ne 0 ] || status=1; \
	exit $$status

run: build
	@if [ -x $(BUILD)/app/quillora ]; then $(BUILD)/app/quillora; \
	else echo "The application's executable is not built yet; 'make test' runs what exists."; fi

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)

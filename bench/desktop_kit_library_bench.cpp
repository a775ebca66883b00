// The library views poll the folder stamp every 800 ms and reload the whole list when it
// changes; an app re-publishes every take on each change of its takes folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/store.h"

namespace fs = std::filesystem;
using namespace desktop_kit::library;

namespace {

struct Folder {
    fs::path path;
    explicit Folder(int items) {
        std::string pattern = (fs::temp_directory_path() / "library-bench.XXXXXX").string();
        path = mkdtemp(pattern.data());
        for (int i = 0; i < items; ++i) {
            Item item = Item::create("quillora:/takes/" + std::to_string(i), "quillora", Kind::Video,
                                     "Take " + std::to_string(i), Status::Polishing)
                            .with_file("/takes/" + std::to_string(i) + "/screen.mov", Role::Source);
            item.tags = {"demo", "launch"};
            (void)write(path, item);
        }
    }
    ~Folder() { fs::remove_all(path); }
};

void BM_Stamp(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(stamp_in(folder.path));
}
BENCHMARK(BM_Stamp)->Arg(100)->Arg(1000);

void BM_LoadIn(benchmark::State& state) {
    Folder folder(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(load_in(folder.path));
}
BENCHMARK(BM_LoadIn)->Arg(100)->Arg(1000);

// An unchanged report reads and compares but writes nothing.
void BM_UpsertUnchanged(benchmark::State& state) {
    Folder folder(1);
    Item item = *get_in(folder.path, "quillora:/takes/0");
    (void)upsert_in(folder.path, item);
    for (auto _ : state) benchmark::DoNotOptimize(upsert_in(folder.path, item));
}
BENCHMARK(BM_UpsertUnchanged);

}  // namespace

BENCHMARK_MAIN();

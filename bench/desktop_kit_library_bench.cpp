// The library views poll the folder stamp every 800 ms and reload the whole list when it
// changes; an app re-publishes every take on each change of its takes folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/pick.h"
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

// The song picker scores the whole library on every render: 10,000 items, a third of them songs,
// three existing files each, with the take's recording and two files in use to rule out.
void BM_Candidates(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "pick-bench.XXXXXX").string();
    const fs::path dir = mkdtemp(pattern.data());
    std::vector<Item> items;
    for (int i = 0; i < 10'000; ++i) {
        const bool song = i % 3 == 0;
        const fs::path folder = dir / std::to_string(i);
        fs::create_directory(folder);
        Item item = Item::create("i" + std::to_string(i), i % 2 ? "dunmire" : "library", song ? Kind::Audio : Kind::Video,
                                 "Item " + std::to_string(i) + " night walk", Status::Ready);
        const char* names[3] = {song ? "song.mp3" : "screen.mov", song ? "stem.wav" : "cut.mp4", "cover.png"};
        const Role roles[3] = {song ? Role::Audio : Role::Source, song ? Role::Audio : Role::Video, Role::Thumbnail};
        for (int f = 0; f < 3; ++f) {
            std::fclose(std::fopen((folder / names[f]).c_str(), "w"));
            item = std::move(item).with_file(folder / names[f], roles[f]);
        }
        item.tags = {"walk", "demo"};
        items.push_back(std::move(item));
    }
    pick::Want want = pick::Want::create("quillora", "Music for this video")
                          .roles({Role::Audio, Role::Source})
                          .extensions({"mp3", "m4a", "wav", "aac", "flac"})
                          .about("Night walk");
    want.recording = dir / "1" / "screen.mov";
    want.used = {dir / "0" / "song.mp3", dir / "3" / "stem.wav"};
    const uint64_t at = now();
    benchmark::DoNotOptimize(pick::candidates(items, want, at));  // warms the file cache
    for (auto _ : state) benchmark::DoNotOptimize(pick::candidates(items, want, at));
    fs::remove_all(dir);
}
BENCHMARK(BM_Candidates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

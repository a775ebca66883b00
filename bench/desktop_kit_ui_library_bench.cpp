// The library list filters and rebuilds every shown row at each typed letter; a pointer move
// during a calendar drag must touch the ghost alone. The file picker scores the whole library at
// each typed letter; a hover must reach its foot alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "desktop_kit/library/item_json.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/ui/library/library.h"
#include "desktop_kit/ui/library/picker.h"
#include "ui/hooks.h"
#include "ui/page.h"

namespace fs = std::filesystem;
namespace kit = desktop_kit::library;
using namespace desktop_kit::ui::library;

namespace {

struct Library {
    fs::path path;
    explicit Library(int items) {
        std::string pattern = (fs::temp_directory_path() / "library-view-bench.XXXXXX").string();
        path = mkdtemp(pattern.data());
        setenv("ORVANDEL_LIBRARY", path.c_str(), 1);
        for (int i = 0; i < items; ++i) {
            Item item = Item::create("quillora:/takes/" + std::to_string(i), "quillora", kit::Kind::Video,
                                     "Take " + std::to_string(i), kit::Status::Polishing)
                            .with_file("/takes/" + std::to_string(i) + "/screen.mov", kit::Role::Source);
            item.tags = {"demo", "launch"};
            item.date = kit::today();
            (void)kit::write(path, item);
        }
    }
    ~Library() { fs::remove_all(path); }
};

::ui::Node list() { return ::ui::component(LibraryView, {"quillora", use_library(), [](std::string) {}}); }
::ui::Node calendar() { return ::ui::component(PipelineCalendar, {"quillora", use_library(), [](std::string) {}}); }

// 2,000 items, all shown; one letter typed that keeps them all.
void BM_LibraryViewTypedLetter(benchmark::State& state) {
    Library lib(2000);
    ::ui::Page page(::ui::component(list));
    bool flip = false;
    for (auto _ : state) page.input(".kit-lib-bar input", (flip = !flip) ? "t" : "ta");
    fs::remove_all(lib.path);
}
BENCHMARK(BM_LibraryViewTypedLetter)->Unit(benchmark::kMillisecond);

// A drag under way over a month of 2,000 items.
void BM_CalendarPointerMove(benchmark::State& state) {
    Library lib(2000);
    ::ui::Page page(::ui::component(calendar));
    page.mouse_down(page.find(".kit-cal-item"), {.x = 10, .y = 10, .offset_x = 4, .offset_y = 4});
    page.mouse_move(".kit-cal-grid", 40, 40);
    double x = 40;
    for (auto _ : state) page.mouse_move(".kit-cal-grid", x += 1, 40);
}
BENCHMARK(BM_CalendarPointerMove)->Unit(benchmark::kMicrosecond);

// The song picker over 10,000 items, a third of them songs, three existing files each, with the
// take's recording and two files in use to rule out.
struct SongLibrary {
    fs::path path;
    kit::pick::Want want = kit::pick::Want::create("quillora", "Music for this video")
                               .roles({kit::Role::Audio, kit::Role::Source})
                               .extensions({"mp3", "m4a", "wav", "aac", "flac"})
                               .about("Night walk");
    SongLibrary() {
        std::string pattern = (fs::temp_directory_path() / "picker-bench.XXXXXX").string();
        path = mkdtemp(pattern.data());
        setenv("ORVANDEL_LIBRARY", (path / "library").c_str(), 1);
        fs::create_directory(path / "library");
        for (int i = 0; i < 10'000; ++i) {
            const bool song = i % 3 == 0;
            const fs::path folder = path / std::to_string(i);
            fs::create_directory(folder);
            Item item = Item::create("i" + std::to_string(i), i % 2 ? "dunmire" : "library",
                                     song ? kit::Kind::Audio : kit::Kind::Video, "Item " + std::to_string(i) + " night walk",
                                     kit::Status::Ready);
            const char* names[3] = {song ? "song.mp3" : "screen.mov", song ? "stem.wav" : "cut.mp4", "cover.png"};
            const kit::Role roles[3] = {song ? kit::Role::Audio : kit::Role::Source,
                                        song ? kit::Role::Audio : kit::Role::Video, kit::Role::Thumbnail};
            for (int f = 0; f < 3; ++f) {
                std::fclose(std::fopen((folder / names[f]).c_str(), "w"));
                item = std::move(item).with_file(folder / names[f], roles[f]);
            }
            item.tags = {"walk", "demo"};
            // Written plainly: the store's own writes wait for the disk twice per item.
            std::ofstream(kit::file_of(path / "library", item.id)) << kit::to_text(item).value_or("");
        }
        want.recording = path / "1" / "screen.mov";
        want.used = {path / "0" / "song.mp3", path / "3" / "stem.wav"};
    }
    ~SongLibrary() { fs::remove_all(path); }
};

::ui::Node picker(SongLibrary* const& lib) {
    auto on_pick = ::ui::use_once([] { return ::ui::Callback<void(std::vector<fs::path>)>([](auto) {}); });
    auto on_close = ::ui::use_once([] { return ::ui::Callback<void()>([] {}); });
    return ::ui::component(desktop_kit::ui::picker::FilePicker, {lib->want, on_pick, on_close});
}

// One letter typed into the empty search: every file scored again, about a third of the rows kept.
void BM_PickerTypedLetter(benchmark::State& state) {
    SongLibrary lib;
    ::ui::Page page(::ui::component(picker, &lib));
    if (page.count(".kit-pick-row") < 6000) {
        state.SkipWithError("the library didn't load");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        page.input("input.kit-lib-search", "");
        (void)page.take_patches();
        state.ResumeTiming();
        page.input("input.kit-lib-search", "7");
        benchmark::DoNotOptimize(page.take_patches());
    }
    state.counters["rows"] = static_cast<double>(page.count(".kit-pick-row"));
}
BENCHMARK(BM_PickerTypedLetter)->Unit(benchmark::kMillisecond);

// The pointer entering one row, then another: only the foot shows the hovered path.
void BM_PickerHover(benchmark::State& state) {
    SongLibrary lib;
    ::ui::Page page(::ui::component(picker, &lib));
    const auto rows = page.all(".kit-pick-row");
    if (rows.size() < 6000) {
        state.SkipWithError("the library didn't load");
        return;
    }
    (void)page.take_patches();
    bool flip = false;
    for (auto _ : state) {
        page.mouse_enter(rows[(flip = !flip) ? 10 : 20]);
        benchmark::DoNotOptimize(page.take_patches());
    }
}
BENCHMARK(BM_PickerHover)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

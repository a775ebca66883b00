// The library list filters and rebuilds every shown row at each typed letter; a pointer move
// during a calendar drag must touch the ghost alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop_kit/library/store.h"
#include "desktop_kit/ui/library.h"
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

}  // namespace

BENCHMARK_MAIN();

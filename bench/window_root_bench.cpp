// The root view's first render with 500 takes in an in-memory page (the takes listed from disk
// included), and one turn of the library watch over 1,000 unchanged take folders.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "app/shell/library.h"
#include "app/shell/takes.h"
#include "app/window/platform.h"
#include "app/window/views/app.h"
#include "ui/page.h"

namespace fs = std::filesystem;
using namespace quillora;

namespace {

// A library of the given number of takes, with the environment pointed at it. Each benchmark
// builds its own before its loop, so the building isn't timed.
struct Folder {
    fs::path root;
    explicit Folder(int takes) {
        std::string pattern = (fs::temp_directory_path() / "quillora-bench-XXXXXX").string();
        root = mkdtemp(pattern.data());
        fs::create_directories(root / "home");
        fs::create_directories(root / "config");
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("QUILLORA_LIBRARY", (root / "takes").c_str(), 1);
        setenv("ORVANDEL_LIBRARY", (root / "shared").c_str(), 1);
        setenv("DISABLE_UPDATE_CHECK", "1", 1);
        for (int i = 0; i < takes; ++i) {
            char name[64];
            // Hour and minute alone tell apart the first 1,440 takes, so no two share a folder
            // here: 499 becomes "2026-01-01 08.19.02" and 999 becomes "2026-01-01 16.39.05".
            std::snprintf(name, sizeof name, "2026-01-%02d %02d.%02d.%02d", 1 + i / 1000 % 28, i / 60 % 24, i % 60, i % 7);
            fs::path dir = root / "takes" / name;
            fs::create_directories(dir);
            std::ofstream(dir / "screen.mov") << "movie";
            // Only the first 500 get a project document; in the library of 1,000 the other half
            // holds just a movie.
            if (i < 500) (void)takes::create_project({dir, 30, 0, 30, 1920, 1080});
        }
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void FirstRenderWith500Takes(benchmark::State& state) {
    Folder folder(500);
    platform::Calls calls;
    for (auto _ : state) {
        // A new page each time makes every render a first one; taking the page down again is part
        // of the figure.
        ui::Page page(ui::provide(calls, ui::component(views::App)));
        benchmark::DoNotOptimize(page.count(".takes .take"));
    }
}
BENCHMARK(FirstRenderWith500Takes)->Unit(benchmark::kMillisecond)->Iterations(20);

// What the first render spends reading the takes from disk.
void ListingOf500Takes(benchmark::State& state) {
    Folder folder(500);
    for (auto _ : state) benchmark::DoNotOptimize(takes::list().size());
}
BENCHMARK(ListingOf500Takes)->Unit(benchmark::kMillisecond)->Iterations(20);

void WatchTurnOver1000UnchangedFolders(benchmark::State& state) {
    Folder folder(1000);
    // Nothing writes to the library after this stamp, so each turn measures the unchanged case: a
    // new stamp and its comparison.
    auto previous = library::stamp();
    for (auto _ : state) {
        auto now = library::stamp();
        benchmark::DoNotOptimize(now == previous);
    }
}
BENCHMARK(WatchTurnOver1000UnchangedFolders)->Unit(benchmark::kMillisecond);

}  // namespace

// The stock main is enough, as each benchmark sets the environment through its own Folder.
BENCHMARK_MAIN();

// The takes sidebar with 500 takes whose documents hold 20 zooms and 10 clips each: listing them,
// the sidebar's first render, the root view's render after a notice and after one pointer move of
// a sidebar drag (both render the sidebar again), and a confirmed deletion with the Trash and the
// reload. Goals: 50 ms, 30 ms, 2 ms, 2 ms and 100 ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "app/shell/takes.h"
#include "app/window/platform.h"
#include "app/window/views/app.h"
#include "app/window/views/sidebar.h"
#include "app/window/views/window_state.h"
#include "core/clips.h"
#include "core/project.h"
#include "ui/page.h"

namespace fs = std::filesystem;
using namespace quillora;

namespace {

// Set by main before the benchmarks run; library() and all that builds on it depend on that.
fs::path root;

fs::path library() { return root / "takes"; }

// A take as a recording leaves it, with a worked-on document.
void make_take(const fs::path& dir, int i) {
    fs::create_directories(dir);
    { std::ofstream touch(dir / "screen.mov"); }
    // Gives the movie its length without writing 40 MB. Adding i makes the sizes differ: take 7
    // has 40,000,007 bytes.
    fs::resize_file(dir / "screen.mov", 40'000'000 + i);
    quillora_core::project::Project p;
    p.duration = 300 + i % 60;
    p.width = 1920;
    p.height = 1080;
    // The last zoom runs from 266 to 269 s, inside even the shortest take of 300 s.
    for (int z = 0; z < 20; ++z) p.zooms.push_back({z * 14.0, z * 14.0 + 3, 2.0f, 0.4f, 0.6f});
    // Nine cuts, from 29.5 to 265.5 s, make ten clips. The removal below runs from the first cut
    // to the second, so it takes out exactly the second clip.
    for (int c = 1; c < 10; ++c) quillora_core::clips::split(p.splits, p.duration, c * 29.5);
    quillora_core::clips::remove(p.removed, 29.5, 59);
    (void)p.save(dir / "project.json");
}

// Hour and minute keep the 500 names apart, while the day moves on with the hour: 499 becomes
// "2026-01-09 08.19.02".
std::string name_of(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "2026-01-%02d %02d.%02d.%02d", 1 + i / 60 % 28, i / 60 % 24, i % 60, i % 7);
    return name;
}

void make_library() {
    // The library is built by whichever benchmark runs first and shared by the rest, so a
    // benchmark that changes it has to leave the same 500 takes behind.
    static bool made = false;
    if (made) return;
    made = true;
    for (int i = 0; i < 500; ++i) make_take(library() / name_of(i), i);
}

// The Trash is the real one, since its work is part of the deletion's figure; revealing a folder
// does nothing.
platform::Calls desktop() {
    platform::Calls calls;
    calls.trash = platform::trash;
    calls.reveal = [](const fs::path&, std::function<void(base::Error)>) {};
    return calls;
}

// The root view's sidebar with the shared signals made from a list read beforehand.
struct SidebarHarness {
    std::vector<takes::Entry> listed;
    // Any two harnesses count as equal, so comparing them never walks the 500 entries. The list is
    // only read for the signals' first values.
    bool operator==(const SidebarHarness&) const { return true; }
};

ui::Node Harness(const SidebarHarness& h) {
    using namespace ui;
    // The values are matched to WindowState's fields by position, so a change in that struct's
    // order has to be repeated here. The list must hold a take, as the fourth signal starts from
    // its first entry.
    views::WindowState state{use_signal<views::Status>(views::status::Idle{}),
                             use_signal<std::optional<std::string>>(std::nullopt),
                             use_signal([&] { return h.listed; }),
                             use_signal<std::optional<fs::path>>(h.listed.front().dir),
                             use_signal([] { return std::set<fs::path>{}; }),
                             use_signal<std::optional<std::string>>(std::nullopt),
                             use_signal([] { return remote::Remote{}; }),
                             use_signal([] { return settings::Settings{}; }),
                             use_signal<std::optional<fs::path>>(std::nullopt),
                             use_signal<std::optional<std::string>>(std::nullopt),
                             use_signal(false),
                             use_signal([] { return std::vector<quillora_capture::WindowInfo>{}; }),
                             use_signal<std::optional<uint32_t>>(std::nullopt)};
    auto open = use_signal(true);
    auto view = use_signal(views::View::Takes);
    auto to_delete = use_signal<std::optional<fs::path>>(std::nullopt);
    return views::sidebar::sidebar(state, open, view, to_delete, true, true);
}

struct Root {
    std::optional<views::WindowState> state;
    std::unique_ptr<ui::Page> page;
    Root() {
        // The probe writes through `this`, so a Root must not be moved once it is built.
        views::StateProbe probe{[this](const views::WindowState& s) { state = s; }};
        page = std::make_unique<ui::Page>(ui::provide(desktop(), ui::provide(probe, ui::component(views::App))));
        page->settle();
    }
};

void ListingOf500Takes(benchmark::State& state) {
    make_library();
    for (auto _ : state) benchmark::DoNotOptimize(takes::list().size());
}
BENCHMARK(ListingOf500Takes)->Unit(benchmark::kMillisecond)->Iterations(20);

void SidebarFirstRenderWith500Takes(benchmark::State& state) {
    make_library();
    // The list is read before the loop, which leaves the disk out of the sidebar's figure.
    SidebarHarness h{takes::list()};
    for (auto _ : state) {
        ui::Page page(ui::component(Harness, h));
        benchmark::DoNotOptimize(page.count(".takes > li"));
    }
}
BENCHMARK(SidebarFirstRenderWith500Takes)->Unit(benchmark::kMillisecond)->Iterations(20);

void RootRenderAfterANotice(benchmark::State& state) {
    make_library();
    Root r;
    int n = 0;
    for (auto _ : state) {
        // The counter makes each notice differ from the one before ("attempt 1.", "attempt 2."),
        // so every iteration sets a new value.
        r.state->notice.set("Recording failed: attempt " + std::to_string(++n) + ".");
        r.page->settle();
    }
    // Guards the figure: if the sidebar didn't show the notice, the loop would have timed
    // something else. It stands after the loop so as not to be timed.
    if (r.page->text("nav.sidebar p.error").empty()) state.SkipWithError("the notice isn't shown");
}
BENCHMARK(RootRenderAfterANotice)->Unit(benchmark::kMicrosecond);

void RootRenderAfterADragStep(benchmark::State& state) {
    make_library();
    Root r;
    // The button goes down once and is never released, so the whole loop is one drag; the sheet it
    // brings up takes the moves.
    r.page->mouse_down(".sidebar-resizer", 260, 300);
    int step = 0;
    // The pointer runs from 261 to 459, then back to 260, so no move repeats the position before
    // it.
    for (auto _ : state) r.page->mouse_move(".resize-sheet", 260 + (++step % 200), 300);
    if (!r.page->exists(".resize-sheet")) state.SkipWithError("no drag in progress");
}
BENCHMARK(RootRenderAfterADragStep)->Unit(benchmark::kMicrosecond);

void ConfirmedDeletionOf1Of500(benchmark::State& state) {
    make_library();
    Root r;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The 2027 date sets this take apart from the 2026 ones, and the click below counts on its
        // button being the first match. Starting at 10 keeps two digits: the 20 iterations use 10
        // to 29.
        fs::path extra = library() / ("2027-01-01 00.00." + std::to_string(10 + i++ % 80));
        make_take(extra, i);
        // The take was made behind the view's back, so the list is read again and rendered before
        // its button can be clicked.
        r.state->takes.set(takes::list());
        r.page->settle();
        // This only asks for the deletion; the Enter that confirms it is what gets timed.
        r.page->click(".takes > li button.item-trash");
        state.ResumeTiming();
        r.page->press("Enter");
        state.PauseTiming();
        // Checks that the new take is the one that went, which also shows that the library is back
        // to its 500.
        if (fs::exists(extra)) state.SkipWithError("the take is still there");
        state.ResumeTiming();
    }
}
BENCHMARK(ConfirmedDeletionOf1Of500)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// The Trash is GLib's, which reads its folders once: they are set before anything starts it,
// beside the library on one file system.
int main(int argc, char** argv) {
    std::string pattern = (fs::temp_directory_path() / "quillora-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    for (auto sub : {"home", "config", "data", "takes", "shared"}) fs::create_directories(root / sub);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // library() is built from root, so this works only after root is set. setenv copies the text,
    // so the temporary path may go.
    setenv("QUILLORA_LIBRARY", library().c_str(), 1);
    setenv("ORVANDEL_LIBRARY", (root / "shared").c_str(), 1);
    setenv("DISABLE_UPDATE_CHECK", "1", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The Trash lies under the data folder, so the deleted takes go with the rest; a failed
    // removal doesn't change the exit code.
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

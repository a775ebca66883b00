// The recording flow: one turn with nothing to do and one that checks the limits, in an
// in-memory page; and under an Xvfb of its own, in a real window with ffmpeg, the time from a
// click on Record to "Stop" and to the first frame, and from a toggle to the area picker's page.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/shell/settings.h"
#include "app/window/area_picker.h"
#include "app/window/platform.h"
#include "app/window/start.h"
#include "app/window/views/app.h"
#include "app/window/views/recording.h"
#include "app/window/views/window_state.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/host/testing/xvfb.h"
#include "ui/page.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillora;
namespace drive = ui::host::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Gives the process a home, config and library folders of its own and removes them at the end. The
// variables are process-wide and stay set after the destructor, pointing at removed folders, until
// the next Folders overwrites them. Declare it before whatever reads them.
struct Folders {
    fs::path root;
    Folders() {
        std::string pattern = (fs::temp_directory_path() / "quillora-bench-XXXXXX").string();
        // mkdtemp writes the name it chose over the six X's in place, so it needs the string's own
        // writable buffer.
        root = mkdtemp(pattern.data());
        for (auto f : {"home", "config", "takes", "shared"}) fs::create_directories(root / f);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("QUILLORA_LIBRARY", (root / "takes").c_str(), 1);
        setenv("ORVANDEL_LIBRARY", (root / "shared").c_str(), 1);
        setenv("DISABLE_UPDATE_CHECK", "1", 1);
    }
    ~Folders() {
        // With an error code a failed removal is ignored. The throwing overload would end the
        // program here, as destructors are noexcept.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// The root view in a page with a panel item, whose engine is never asked for anything.
struct Mounted {
    // Empty until the root view hands its signals to the probe; the benchmarks dereference it
    // without asking, so they rely on the constructor having mounted the view.
    std::optional<views::WindowState> state;
    std::unique_ptr<ui::Page> page;
    Mounted() {
        platform::Calls calls;
        calls.visible = [] { return true; };
        // The item takes titles, tooltips and entries and drops them, so the measured turns hold
        // no real panel work.
        calls.status_item = [](platform::StatusMenu) {
            auto item = std::make_shared<platform::StatusItem>();
            item->set_title = [](const std::optional<std::string>&) {};
            item->set_tooltip = [](const std::string&) {};
            item->set_entry = [](const std::string&, const std::string&, bool) {};
            return item;
        };
        auto services = views::recording::system_services();
        // The lambda keeps `this`, so a Mounted has to stay where it was built: after a move the
        // probe would still write into the old object.
        views::StateProbe probe{[this](const views::WindowState& s) { state = s; }};
        page = std::make_unique<ui::Page>(
            ui::provide(calls, ui::provide(services, ui::provide(probe, ui::component(views::App)))));
        // Settling here keeps the work left over from mounting out of the first measured turn.
        page->settle();
    }
};

void TurnWithNothingToDo(benchmark::State& state) {
    Folders folders;
    Mounted m;
    for (auto _ : state) m.page->advance(100ms);
}
BENCHMARK(TurnWithNothingToDo)->Unit(benchmark::kMicrosecond);

// A recording under way: every 20th turn reads the movie's size and the free space.
void TurnCheckingTheLimits(benchmark::State& state) {
    // Declared before the page, so the variables are set when the root view mounts, and the
    // folders are removed only after the page is gone.
    Folders folders;
    Mounted m;
    fs::path take = folders.root / "takes" / "2026-01-01 10.00.00";
    fs::create_directories(take);
    // The temporary stream is closed at the end of this statement, so the full 1,048,576 bytes are
    // in the file before a turn reads its size.
    std::ofstream(take / "screen.mov") << std::string(1 << 20, 'x');
    m.state->recording_dir.set(take);
    // No engine runs: the status is simply set. Its start comes from the page's clock, the one
    // that advance() moves, and not from the steady clock.
    m.state->status.set(views::status::Recording{m.page->now()});
    m.page->settle();
    for (auto _ : state) {
        state.PauseTiming();
        // Nineteen turns of 100 ms pass untimed, so the timed one is the 20th: 1900 + 100 = 2000
        // ms. Changing either step moves the check out of the timed part.
        m.page->advance(1900ms);
        state.ResumeTiming();
        m.page->advance(100ms);
    }
}
// The count is fixed because the library otherwise picks it from the timed part alone, and each
// timed turn brings 19 untimed ones with it.
BENCHMARK(TurnCheckingTheLimits)->Unit(benchmark::kMicrosecond)->Iterations(200);

// A click on the record button; says why when it can't.
bool click_record(ui::host::Window& w) {
    // The same button starts a recording, stops it and, with an area as the source, opens the
    // picker, so every step of window_runs goes through here.
    auto clicked = drive::click(w, ".kit-toolbar button.kit-record");
    if (!clicked) std::fprintf(stderr, "Can't click Record: %s\n", clicked.error().text.c_str());
    return clicked.has_value();
}

// Gives back the exit code, so window_runs can report and leave in one statement; main returns it.
int fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The real window: five recordings and five pickers.
int window_runs() {
    // Static, so the X server outlives the window the host keeps until the program's end: the
    // root view lets go of its hot key then, and a lost server ends the program before the
    // figures are out.
    static auto display = ui::host::testing::start_xvfb();
    if (!display) {
        std::fprintf(stderr, "%s\n", display.error().text.c_str());
        return 1;
    }
    // The environment is settled before the host starts, as libraries may read it once while they
    // come up.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (auto up = ui::host::init(); !up) {
        std::fprintf(stderr, "%s\n", up.error().text.c_str());
        return 1;
    }
    Folders folders;
    // Default settings go into the fresh config folder before the window opens, so Folders has to
    // be built first.
    settings::Settings s;
    (void)s.save();
    std::optional<views::WindowState> state;
    std::vector<std::shared_ptr<ui::host::Window>> pickers;
    auto services = views::recording::system_services();
    // Opens the real picker but also keeps its window, which the loop below needs to inspect. Only
    // successful openings are added, so the vector's size counts them.
    services.open_picker = [&](views::controls::AreaChannel areas,
                               std::optional<std::string> restore_token) -> base::Result<void> {
        auto opened = area_picker::open(areas, std::move(restore_token));
        if (!opened) return std::unexpected(opened.error());
        pickers.push_back(*opened);
        return {};
    };
    views::StateProbe probe{[&](const views::WindowState& seen) { state = seen; }};
    auto window = ui::host::open(window_settings(), ui::provide(services, ui::provide(probe, window_root())));
    if (!window || !ui::host::run_until([&] { return ui::host::page_ready(**window); }, 30s)) {
        std::fprintf(stderr, "The window didn't open.\n");
        return 1;
    }
    auto& w = **window;
    drive::wait_for(w, "!!document.querySelector('.kit-record')");
    auto idle = [&] { return std::holds_alternative<views::status::Idle>(state->status.peek()); };
    // Asks the page itself and not the signal, so the time includes the label's way into the
    // document. A failed query counts as "not yet" and the polling goes on.
    auto label_is = [&](const std::string& text) {
        auto v = drive::query(w, "document.querySelector('.kit-record').textContent");
        return v && v->is_string() && v->get<std::string>() == text;
    };

    std::vector<double> to_stop, to_frame, to_picker;
    for (int run = 0; run < 5; ++run) {
        // Both figures run from this one click: "Stop" after 40 ms and the first frame after 300
        // ms are stored as 40 and 300, not 40 and 260.
        auto t = Clock::now();
        if (!click_record(w)) return 1;
        if (!ui::host::run_until([&] { return label_is("Stop"); }, 10s)) return fail("Record never read \"Stop\".");
        to_stop.push_back(ms_since(t));
        if (!ui::host::run_until([&] { return std::holds_alternative<views::status::Recording>(state->status.peek()); },
                                 20s))
            return fail("The recording never started: " + state->notice.peek().value_or("no notice"));
        to_frame.push_back(ms_since(t));
        // The condition never holds, so this keeps the window's loop turning for the full 500 ms
        // while the recording runs; a plain sleep would stall it.
        ui::host::run_until([] { return false; }, 500ms);
        if (!click_record(w)) return 1;
        ui::host::run_until(idle, 60s);
        // Idle alone isn't enough: work still listed in compacting would run into the next run's
        // figures.
        ui::host::run_until([&] { return state->compacting.peek().empty(); }, 60s);
    }
    {
        // The inner block ends the write handle's life before the next click on Record.
        auto area = state->settings.write();
        area->source = settings::SourceKind::Area;
    }
    for (int run = 0; run < 5; ++run) {
        auto t = Clock::now();
        if (!click_record(w)) return 1;
        // Earlier pickers stay in the vector, so the size is checked first: in run 1 it must be 2,
        // else back() would be run 0's picker, whose page was ready long ago. It also keeps back()
        // off an empty vector.
        if (!ui::host::run_until(
                [&] { return pickers.size() == size_t(run + 1) && ui::host::page_ready(*pickers.back()); }, 10s))
            return fail("The picker didn't open.");
        to_picker.push_back(ms_since(t));
        // press() names no window, so Escape is sent only once the picker's page has the focus.
        // The time is already taken by now.
        drive::wait_for(*pickers.back(), "document.activeElement?.classList.contains('picker')");
        (void)drive::press("Escape");
        ui::host::run_until([&] { return !state->choosing_area.peek(); }, 10s);
    }
    // Needs at least one value, as it starts from ms[0]; the loops store five or leave the
    // function. For 40, 50 and 90 it prints best 40, mean 60 and worst 90.
    auto report = [](const char* what, const std::vector<double>& ms) {
        double best = ms[0], worst = ms[0], sum = 0;
        for (double v : ms) best = std::min(best, v), worst = std::max(worst, v), sum += v;
        std::printf("%-40s best %7.1f ms  mean %7.1f ms  worst %7.1f ms\n", what, best, sum / ms.size(), worst);
    };
    report("Record click to \"Stop\"", to_stop);
    report("Record click to the first frame", to_frame);
    report("Toggle to the picker's page ready", to_picker);
    std::fflush(stdout);
    return 0;
}

}  // namespace

// The in-memory benchmarks finish before the host is started. A benchmark filter picks among the
// registered ones only; window_runs follows in any case and sets the exit code.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return window_runs();
}

// Opening a take whose pointer log is an hour long, in a real window under an Xvfb of its own,
// with the product's stylesheet: the take is chosen as the takes sidebar chooses it (the editor
// keyed by the take's folder), and the benchmark prints the longest
// stretch the UI thread spent without returning to its loop while the take opened, how much of
// it was the runtime's own work (renders, effects, tasks) rather than the webview's, and how long
// after the choice the stage showed the recording's first frame, laid out. Three takes share one short
// recording: an hour of pointer log over a 10 s project, the same log over a project an hour
// long (whose preview track is about 10 MB of text), and 10 s of log, for comparison. Figures
// are printed; nothing is asserted. The page is drawn as the application draws it; with
// --shared-memory, through shared memory as the window tests draw it, where the UI thread itself
// paints every changed frame of the page (about 10 ms of a 1280x800 page here).
//   build/bench/editor_open_window_bench [RUNS] [--shared-memory]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor/editor.h"
#include "app/shell/settings.h"
#include "base/files.h"
#include "base/process.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/host/testing/xvfb.h"
#include "ui/runtime.h"
#include "ui/ui.h"

using namespace std::chrono_literals;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;
using quillora_core::events::EventLog;
using quillora_core::project::Project;
using Clock = std::chrono::steady_clock;

namespace {

// `seconds` of pointer motion at 240 Hz (an hour is about 44 MB of "events.json") over a project
// `length` long and a short recording, made once and shared by the takes.
bool make_take(const fs::path& take, double seconds, double length, const fs::path& recording) {
    fs::create_directories(take);
    if (fs::exists(recording)) {
        std::error_code ec;
        fs::copy_file(recording, take / "screen.mov", ec);
        if (ec) return false;
    } else {
        base::process::Command c;
        c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10",
                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                  (take / "screen.mov").string()};
        c.timeout = std::chrono::seconds(120);
        auto made = base::process::run(c);
        if (!made || !made->ok()) return false;
    }
    EventLog log;
    const auto n = static_cast<size_t>(seconds * 240);
    log.cursor.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 240.0;
        log.cursor.push_back({t, 0.5f + 0.4f * static_cast<float>(std::sin(t * 0.7)), 0.5f + 0.4f * static_cast<float>(std::cos(t * 0.3))});
    }
    for (double t = 0; t < seconds; t += 3.0) log.clicks.push_back({t, 0.25f, 0.75f});
    Project p = Project::create(1280, 720, log, length);
    return quillora_core::events::save(log, take / "events.json") && p.save(take / "project.json");
}

struct RootProps {
    ui::Signal<fs::path> chosen;
    ui::Signal<quillora::settings::Settings> settings;
    std::shared_ptr<const std::string> stylesheet;
    bool operator==(const RootProps&) const = default;
};

// The editor as the window shows it: the product's stylesheet first, then the chosen take's
// editor in the root view's "app" column, keyed by its folder.
ui::Node Root(const RootProps& props) {
    const fs::path take = props.chosen.read();
    if (take.empty()) return ui::div(ui::cls("app"), ui::style(*props.stylesheet), ui::p("No take chosen."));
    return ui::div(ui::cls("app"), ui::style(*props.stylesheet),
                   ui::provide(props.settings, ui::component(quillora::editor::Editor, {take}, take.string())));
}

// Marks, in the page's clock, the first animation frame in which the stage's video has a frame
// and the stage has a track (its head at least) to lay it out by.
const char* const watch_first_frame =
    "(() => { window.opening = {chosenAt: performance.now(), drawnAt: null};"
    " (function watch() { const v = document.getElementById('tw-video');"
    " if (v && v.readyState >= 2 && window.tw && window.tw.track) {"
    " window.opening.drawnAt = performance.now(); return; }"
    " requestAnimationFrame(watch); })(); return true; })()";

void report(const std::string& what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-72s median %8.1f ms  best %8.1f ms  worst %8.1f ms  (%zu runs)\n", what.c_str(), ms[ms.size() / 2],
                ms.front(), ms.back(), ms.size());
}

struct Opening {
    std::vector<double> stalls, runtime, first_frames;
};

// Chooses `take` after a spell with none.
bool open_take(ui::host::Window& w, ui::Signal<fs::path>& chosen, const fs::path& take, Opening& out) {
    chosen.set(fs::path());
    ui::host::run_until([] { return false; }, 500ms);
    if (auto q = drive::query(w, watch_first_frame); !q) {
        std::fprintf(stderr, "%s\n", q.error().text.c_str());
        return false;
    }
    // The choice, then the loop as the window runs it; every return to the loop is timed.
    auto last = Clock::now();
    double longest = 0;
    (void)ui::take_longest_run(ui::host::runtime(w));
    chosen.set(take);
    ui::host::run_until(
        [&] {
            const auto now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            return false;
        },
        1500ms);
    out.stalls.push_back(longest);
    out.runtime.push_back(std::chrono::duration<double, std::milli>(ui::take_longest_run(ui::host::runtime(w))).count());
    if (!drive::wait_for(w, "window.opening.drawnAt !== null", 30s)) {
        std::fprintf(stderr, "The stage didn't show the recording.\n");
        return false;
    }
    auto drawn = drive::query(w, "window.opening.drawnAt - window.opening.chosenAt");
    if (!drawn || !drawn->is_number()) return false;
    out.first_frames.push_back(drawn->get<double>());
    return true;
}

int run(int runs, bool shared_memory) {
    auto display = drive::start_xvfb();
    if (!display) {
        std::fprintf(stderr, "%s\n", display.error().text.c_str());
        return 1;
    }
    if (shared_memory) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    // A desktop has a session bus. Without an address GLib would try to start one for the page's
    // media, forking the page's process (tens of milliseconds each) as no desktop does; an
    // address where nothing listens fails at once.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 0);
    if (auto up = ui::host::init(); !up) {
        std::fprintf(stderr, "%s\n", up.error().text.c_str());
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("quillora-open-bench-" + std::to_string(getpid()));
    const fs::path hour = folder / "Hour", long_project = folder / "Long", short_log = folder / "Short";
    if (!make_take(hour, 3600, 10, {}) || !make_take(long_project, 3600, 3600, hour / "screen.mov") ||
        !make_take(short_log, 10, 10, hour / "screen.mov")) {
        std::fprintf(stderr, "The takes could not be made.\n");
        return 1;
    }
    std::printf("events.json: %.1f MB\n", double(fs::file_size(hour / "events.json")) / 1e6);

    ui::Signal<fs::path> chosen{fs::path()};
    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    ui::WindowSettings ws;
    ws.title = "Open a take";
    ws.width = 1280;
    ws.height = 800;
    const auto stylesheet = std::make_shared<const std::string>(
        base::files::read(fs::path(QUILLORA_SOURCE_DIR) / "app/window/views/style.css").value_or(""));
    if (stylesheet->empty()) {
        std::fprintf(stderr, "The application's stylesheet could not be read.\n");
        return 1;
    }
    auto window = ui::host::open(ws, ui::component(Root, RootProps{chosen, settings, stylesheet}), {});
    if (!window || !ui::host::run_until([&] { return ui::host::page_ready(**window); }, 30s)) {
        std::fprintf(stderr, "The window didn't open.\n");
        return 1;
    }
    auto& w = **window;
    // Alternating, so a machine that gets busier or quieter weighs on every take alike.
    struct Chosen {
        const char* what;
        fs::path take;
        Opening opening;
    } takes[] = {{"An hour of pointer log", hour, {}},
                 {"The same over a project an hour long", long_project, {}},
                 {"10 s of pointer log", short_log, {}}};
    for (int r = 0; r < runs; ++r)
        for (auto& c : takes)
            if (!open_take(w, chosen, c.take, c.opening)) return 1;
    for (const auto& c : takes) {
        std::printf("%s:\n", c.what);
        report("  longest stretch without the UI loop while the take opened", c.opening.stalls);
        report("    of it, the longest run of the runtime's own work", c.opening.runtime);
        report("  from the choice to the stage with the recording's first frame", c.opening.first_frames);
    }
    fs::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    bool shared_memory = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--shared-memory") shared_memory = true;
        else runs = std::max(1, std::atoi(argv[i]));
    }
    return run(runs, shared_memory);
}

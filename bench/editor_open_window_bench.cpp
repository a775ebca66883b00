// Opening a take whose pointer log is an hour long, in a real window under an Xvfb of its own:
// the take is chosen as the takes sidebar chooses it, and the benchmark prints the longest
// stretch the UI thread spent without returning to its loop while the take opened, and how long
// after the choice the stage showed the recording's first frame. Figures are printed; nothing is
// asserted.
//   build/bench/editor_open_window_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/editor/editor.h"
#include "app/shell/settings.h"
#include "base/process.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/host/testing/xvfb.h"
#include "ui/ui.h"

using namespace std::chrono_literals;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;
using quillora_core::events::EventLog;
using quillora_core::project::Project;
using Clock = std::chrono::steady_clock;

namespace {

// An hour of pointer motion at 240 Hz (about 44 MB of "events.json"), a short recording to show.
bool make_take(const fs::path& take) {
    fs::create_directories(take);
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10",
              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
              (take / "screen.mov").string()};
    c.timeout = std::chrono::seconds(120);
    auto made = base::process::run(c);
    if (!made || !made->ok()) return false;
    EventLog log;
    const size_t n = 864'000;
    log.cursor.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 240.0;
        log.cursor.push_back({t, 0.5f + 0.4f * static_cast<float>(std::sin(t * 0.7)), 0.5f + 0.4f * static_cast<float>(std::cos(t * 0.3))});
    }
    for (size_t i = 0; i < 1200; ++i) log.clicks.push_back({i * 3.0, 0.25f, 0.75f});
    Project p = Project::create(1280, 720, log, 10);
    return quillora_core::events::save(log, take / "events.json") && p.save(take / "project.json");
}

struct RootProps {
    ui::Signal<fs::path> chosen;
    ui::Signal<quillora::settings::Settings> settings;
    bool operator==(const RootProps&) const = default;
};

ui::Node Root(const RootProps& props) {
    const fs::path take = props.chosen.read();
    if (take.empty()) return ui::p("No take chosen.");
    return ui::provide(props.settings, ui::component(quillora::editor::Editor, {take}, take.string()));
}

// Marks, in the page's clock, the first animation frame in which the stage's video has a frame.
const char* const watch_first_frame =
    "(() => { window.opening = {chosenAt: performance.now(), drawnAt: null};"
    " (function watch() { const v = document.getElementById('tw-video');"
    " if (v && v.readyState >= 2) { window.opening.drawnAt = performance.now(); return; }"
    " requestAnimationFrame(watch); })(); return true; })()";

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-64s median %8.1f ms  best %8.1f ms  worst %8.1f ms  (%zu runs)\n", what, ms[ms.size() / 2], ms.front(),
                ms.back(), ms.size());
}

int run(int runs) {
    auto display = drive::start_xvfb();
    if (!display) {
        std::fprintf(stderr, "%s\n", display.error().text.c_str());
        return 1;
    }
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    if (auto up = ui::host::init(); !up) {
        std::fprintf(stderr, "%s\n", up.error().text.c_str());
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("quillora-open-bench-" + std::to_string(getpid()));
    const fs::path take = folder / "Hour";
    if (!make_take(take)) {
        std::fprintf(stderr, "The take could not be made.\n");
        return 1;
    }
    std::printf("events.json: %.1f MB\n", double(fs::file_size(take / "events.json")) / 1e6);

    ui::Signal<fs::path> chosen{fs::path()};
    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    ui::WindowSettings ws;
    ws.title = "Open a take";
    ws.width = 1280;
    ws.height = 800;
    auto window = ui::host::open(ws, ui::component(Root, RootProps{chosen, settings}), {});
    if (!window || !ui::host::run_until([&] { return ui::host::page_ready(**window); }, 30s)) {
        std::fprintf(stderr, "The window didn't open.\n");
        return 1;
    }
    auto& w = **window;
    std::vector<double> stalls, first_frames;
    for (int r = 0; r < runs; ++r) {
        chosen.set(fs::path());
        ui::host::run_until([] { return false; }, 500ms);
        if (auto q = drive::query(w, watch_first_frame); !q) {
            std::fprintf(stderr, "%s\n", q.error().text.c_str());
            return 1;
        }
        // The choice, then the loop as the window runs it; every return to the loop is timed.
        auto last = Clock::now();
        double longest = 0;
        chosen.set(take);
        ui::host::run_until(
            [&] {
                const auto now = Clock::now();
                longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
                return false;
            },
            1500ms);
        stalls.push_back(longest);
        if (!drive::wait_for(w, "window.opening.drawnAt !== null", 30s)) {
            std::fprintf(stderr, "The stage didn't show the recording.\n");
            return 1;
        }
        auto drawn = drive::query(w, "window.opening.drawnAt - window.opening.chosenAt");
        if (!drawn || !drawn->is_number()) return 1;
        first_frames.push_back(drawn->get<double>());
    }
    report("Longest stretch without the UI loop while the take opened", stalls);
    report("From the choice to the stage with the recording's first frame", first_frames);
    fs::remove_all(folder);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 7); }

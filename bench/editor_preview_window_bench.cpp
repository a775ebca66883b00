// The preview player in a real window under an Xvfb of its own: a one-hour track handed over
// with setTrack until the player has drawn a frame with it, and what one drawing step of the
// player costs in the page. Figures are printed; nothing is asserted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/preview/preview_feed.h"
#include "app/editor/preview/track_builder.h"
#include "core/events.h"
#include "core/project.h"
#include "render/compose_cursor.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/host/testing/xvfb.h"
#include "ui/ui.h"

using namespace std::chrono_literals;
namespace drive = ui::host::testing;
using quillora_core::events::EventLog;
using quillora_core::project::Project;
using Clock = std::chrono::steady_clock;

namespace {

// A take of an hour: the pointer moving all along, a click every 20 s with its zoom.
std::pair<Project, EventLog> hour_take() {
    EventLog log;
    const double seconds = 3600;
    for (int i = 0; i <= int(seconds * 10); ++i) {
        const double t = i / 10.0;
        log.cursor.push_back({t, float(0.5 + 0.4 * std::sin(t / 7)), float(0.5 + 0.4 * std::cos(t / 11))});
    }
    for (double t = 5; t < seconds; t += 20) log.clicks.push_back({t, 0.5f, 0.5f});
    Project p = Project::create(1920, 1080, log, seconds);
    return {p, log};
}

// Before the player's own callback in every animation frame, and after it: the player's step is
// the time between them. Both are registered around the player script, so their order holds.
// While `alternate` is set, each frame hands the player the other of two tracks, so that its step
// draws (a paused player with nothing new asks for no frames at all).
const char* const before_player =
    "window.bench = {steps: [], drawnWith: null, tracks: [], alternate: false};"
    "(function pre() { const b = window.bench; b.start = performance.now();"
    " if (b.alternate) window.tw.setTrack(b.tracks[b.steps.length % 2]); requestAnimationFrame(pre); })();";
const char* const after_player =
    "(function post() { const b = window.bench; b.steps.push(performance.now() - b.start);"
    " b.drawnWith = window.tw.track; requestAnimationFrame(post); })();";

ui::Node Page() {
    ui::use_once([] {
        ui::eval(before_player);
        ui::eval(quillora::editor::player_script);
        ui::eval(after_player);
        return true;
    });
    using namespace ui;
    return div(inline_style("width: 960px"),
               div(id("tw-stage"), inline_style("position: relative; width: 960px; overflow: hidden"),
                   div(id("tw-content"), inline_style("position: absolute; overflow: hidden"),
                       video(id("tw-video"), inline_style("width: 100%; height: 100%; transform-origin: 0 0")),
                       div(id("tw-masks"))),
                   div(id("tw-ripple"), inline_style("position: absolute; border: solid #fff; border-radius: 50%")),
                   svg(id("tw-cursor"), inline_style("position: absolute"),
                       attr("viewBox", "0 0 20 " + number(quillora_render::compose::cursor_box_height)),
                       path(attr("d", quillora_render::compose::cursor_svg_path())))),
               div(id("tw-timeline"), inline_style("position: relative; height: 28px"), div(id("tw-playhead"))),
               span(id("tw-time")));
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-52s median %8.3f ms  mean %8.3f ms  best %8.3f ms  worst %8.3f ms  (%zu runs)\n", what,
                ms[ms.size() / 2], sum / double(ms.size()), ms.front(), ms.back(), ms.size());
}

int run() {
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
    auto [project, log] = hour_take();
    // Two texts of the hour that differ, so every setTrack hands over a track not drawn yet.
    std::vector<std::string> texts{quillora::editor::full_track_text(project, log)};
    project.style.padding = 0.1f;
    texts.push_back(quillora::editor::full_track_text(project, log));
    std::printf("One hour's track text: %.1f MB\n", double(texts[0].size()) / 1e6);

    ui::WindowSettings settings;
    settings.title = "Preview";
    settings.width = 1000;
    settings.height = 700;
    auto window = ui::host::open(settings, ui::component(Page), {});
    if (!window || !ui::host::run_until([&] { return ui::host::page_ready(**window); }, 30s)) {
        std::fprintf(stderr, "The window didn't open.\n");
        return 1;
    }
    auto& w = **window;
    if (!drive::wait_for(w, "!!(window.tw && window.bench)", 30s)) return 1;

    std::vector<double> handed;
    for (int i = 0; i < 20; ++i) {
        const std::string expression = "(window.tw.setTrack(" + texts[i % 2] + "), new Promise(done =>"
                                       " requestAnimationFrame(() => done(window.bench.drawnWith === window.tw.track))))";
        const auto t = Clock::now();
        auto drawn = drive::query(w, expression, 30s);
        handed.push_back(ms_since(t));
        if (!drawn || *drawn != true) {
            std::fprintf(stderr, "The player didn't draw with the new track.\n");
            return 1;
        }
        if (i < 2) drive::query(w, "window.bench.tracks.push(window.tw.track), true");
    }
    report("setTrack of one hour until the player drew with it", handed);

    // One drawing step with the hour's track, over 300 frames.
    drive::query(w, "window.tw.seek(1800), window.bench.alternate = true, window.bench.steps = [], true");
    drive::wait_for(w, "window.bench.steps.length >= 300", 60s);
    auto steps = drive::query(w, "window.bench.steps.slice(0, 300)");
    if (!steps || !steps->is_array()) return 1;
    std::vector<double> step;
    for (const auto& v : *steps) step.push_back(v.get<double>());
    report("One drawing step of the player (one-hour track, a new track each frame)", step);
    return 0;
}

}  // namespace

int main() { return run(); }

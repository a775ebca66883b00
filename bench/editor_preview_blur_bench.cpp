// What a blurred hidden area costs the preview while a 1080p take plays, in a real window under
// an Xvfb of its own with the product's stylesheet: the stage draws the export's blur of the
// frame under the area itself, a copy of the video frame made smaller step by step. For each
// case (no area, a solid box, a blurred area of 40 % × 40 %, one over the whole picture) it prints
// the web process's share of one core over 8 s of playing and the frames the video dropped,
// rounds alternating so a machine that gets busier weighs on every case alike. Figures are
// printed; nothing is asserted.
//   build/bench/editor_preview_blur_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/editor/preview/preview_feed.h"
#include "app/editor/preview/track_builder.h"
#include "base/files.h"
#include "base/process.h"
#include "bench/app_window.h"
#include "bench/recorded_take.h"
#include "core/events.h"
#include "core/project.h"
#include "desktop_kit/services/media.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/host/testing/xvfb.h"
#include "ui/ui.h"

using namespace std::chrono_literals;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Processor ticks of this process's web processes (the name is cut to 15 characters).
long web_ticks() {
    const auto all = bench::processes();
    long sum = 0;
    for (const auto& [pid, p] : all)
        if (p.name.starts_with("WebKitWebProc") && bench::descends(all, pid, getpid())) sum += p.ticks;
    return sum;
}

struct StageProps {
    std::string video, track, css, area;  // `area`: the hidden area's classes, empty for none
    bool operator==(const StageProps&) const = default;
};

// The stage as the editor lays it out, the player fed with the take's whole track.
ui::Node Stage(const StageProps& props) {
    ui::use_once([&] {
        ui::eval(quillora::editor::player_script);
        ui::eval("window.tw.setTrack(" + props.track + ")");
        return true;
    });
    using namespace ui;
    std::vector<Node> masks;
    if (!props.area.empty())
        masks.push_back(div(cls("mask " + props.area), data("index", "0"), data("from", "0"), data("until", "60"),
                            inline_style(props.area.find("whole") != std::string::npos
                                             ? "left:0%;top:0%;width:100%;height:100%"
                                             : "left:30%;top:30%;width:40%;height:40%")));
    return div(cls("editor"), element("style", props.css),
               div(cls("canvas"), inline_style("width: 960px"),
                   div(cls("stage-wrap"), inline_style("flex: none; width: 960px; height: 540px"),
                       div(id("tw-stage"), cls("stage"),
                           div(id("tw-content"), cls("content"),
                               video(id("tw-video"), src(props.video), attr("preload", "auto"), attr("muted", "")),
                               div(id("tw-masks"), cls("masks"), masks))))));
}

struct Played {
    double web = 0;       // share of one core, in percent
    double dropped = 0;   // of the frames the video decoded
    bool played = false;
};

Played play(const StageProps& props) {
    Played out;
    ui::WindowSettings settings;
    settings.title = "Preview";
    settings.width = 1000;
    settings.height = 700;
    auto window = ui::host::open(settings, ui::component(Stage, props), {});
    if (!window || !ui::host::run_until([&] { return ui::host::page_ready(**window); }, 30s)) return out;
    auto& w = **window;
    const std::string video = "document.getElementById('tw-video')";
    if (!drive::wait_for(w, video + ".readyState >= 2 && !!window.tw.track", 60s)) return out;
    drive::query(w, "(" + video + ".muted = true, window.tw.toggle(), true)");
    out.played = drive::wait_for(w, video + ".currentTime > 0.5", 30s);
    const auto quality = video + ".getVideoPlaybackQuality()";
    const auto frames_before = drive::query(w, "[" + quality + ".totalVideoFrames, " + quality + ".droppedVideoFrames]");
    const long before = web_ticks();
    const auto from = Clock::now();
    ui::host::run_until([] { return false; }, 8s);
    const long after = web_ticks();
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    const auto frames_after = drive::query(w, "[" + quality + ".totalVideoFrames, " + quality + ".droppedVideoFrames]");
    out.web = double(after - before) / double(sysconf(_SC_CLK_TCK)) / wall * 100;
    if (frames_before && frames_after) {
        const double total = (*frames_after)[0].get<double>() - (*frames_before)[0].get<double>();
        const double dropped = (*frames_after)[1].get<double>() - (*frames_before)[1].get<double>();
        out.dropped = total > 0 ? dropped / total * 100 : 0;
    }
    ui::host::close(w);
    ui::host::run_until([] { return false; }, 1s);
    return out;
}

int run(int rounds) {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 0);
    if (!bench::start_app_window()) return 1;
    const fs::path folder = fs::temp_directory_path() / ("quillora-blur-bench-" + std::to_string(getpid()));
    const fs::path take = folder / "take";
    if (!bench::make_take(take, 40)) {
        std::fprintf(stderr, "ffmpeg couldn't make the take.\n");
        return 1;
    }
    auto project = quillora_core::project::Project::load(take / "project.json");
    auto log = quillora_core::events::load(take / "events.json");
    auto url = desktop_kit::media::publish(take / "screen.mov");
    const auto css = base::files::read(fs::path(QUILLORA_SOURCE_DIR) / "app/window/views/style.css");
    if (!project || !log || !url || !css) {
        std::fprintf(stderr, "The take, its media or the stylesheet couldn't be read.\n");
        return 1;
    }
    const std::string track = quillora::editor::full_track_text(*project, *log);
    struct Case {
        const char* what;
        std::string area;
        std::vector<Played> runs;
    } cases[] = {{"No hidden area", "", {}},
                 {"A solid box, 40 % x 40 %", "solid", {}},
                 {"A blurred area, 40 % x 40 %", "blur", {}},
                 {"A blurred area over the whole picture", "blur whole", {}}};
    for (int r = 0; r < rounds; ++r)
        for (auto& c : cases) c.runs.push_back(play({*url, track, *css, c.area}));
    std::printf("1920 x 1080 at 30 fps, played 8 s in a stage 960 px wide; %d rounds\n", rounds);
    for (auto& c : cases) {
        std::vector<double> web, dropped;
        int played = 0;
        for (const auto& p : c.runs) {
            web.push_back(p.web);
            dropped.push_back(p.dropped);
            played += p.played;
        }
        std::sort(web.begin(), web.end());
        std::sort(dropped.begin(), dropped.end());
        std::printf("%-40s web process median %6.1f %% of one core (%.1f … %.1f), frames dropped median %5.1f %%%s\n",
                    c.what, web[web.size() / 2], web.front(), web.back(), dropped[dropped.size() / 2],
                    played == rounds ? "" : " (some runs didn't play)");
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 3); }

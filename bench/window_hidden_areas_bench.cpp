// A take with many hidden areas opened in the application's real window under an Xvfb of its own,
// with the product's stylesheet. The areas are saved through the tool server's `set_masks`, as an
// assistant hiding a moving object saves them: one area on every frame at 30 fps, so 20,000
// areas make an 11-minute take and 100,000 a 56-minute one (the recording itself is a small
// 10 fps picture of that length). Each run opens the window on the take and prints how long until
// the stage showed it (the editor, its track and the video's first frame), how long after Space
// the picture moved (the take left loaded 8 s first; the first of three shots 0.25 s apart in a
// row that each differ), and the web process's resident memory, at its highest while the take
// opened and played and at the end. A count written "stacked:N" puts the N areas over the first
// 10 s instead (a case no assistant makes: every one of them is on the stage at once). A count
// written "crowded:N" gives a 14 s take N areas covering each moment, each half a second long (28
// times N areas), as an assistant hiding a crowd would; `set_masks` refuses more than the editor
// plays, and the run says so.
// Figures are printed; nothing is asserted.
// Usage: window_hidden_areas_bench [runs] [counts...], 1 run of 20000, 100000 and crowded at the
// most a take may show at one moment by default.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/mcp/call.h"
#include "app/window/start.h"
#include "base/process.h"
#include "bench/app_window.h"
#include "bench/recorded_take.h"
#include "core/events.h"
#include "core/mask.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double give_up_open = 180;  // seconds: the take never showed
constexpr double give_up_moving = 12;  // seconds after Space: the picture never moved

enum class Layout { OnePerFrame, Stacked, Crowded };

const char* prefix_of(Layout layout) {
    return layout == Layout::Stacked ? "stacked:" : layout == Layout::Crowded ? "crowded:" : "";
}

// A takes library holding one take of `areas` areas, one per frame, or `stacked` over 10 s, or
// `areas` covering each moment of 14 s; none when they can't be saved.
std::optional<fs::path> library_of(const fs::path& root, size_t areas, Layout layout) {
    const bool stacked = layout == Layout::Stacked, crowded = layout == Layout::Crowded;
    const fs::path library = root / (std::string(crowded ? "crowded-" : stacked ? "stacked-" : "areas-") + std::to_string(areas));
    const fs::path take = library / "2026-12-01 10.00.00";
    fs::create_directories(take);
    const double seconds = crowded ? 14 : stacked ? 12 : std::ceil(double(areas) / 30.0) + 2;
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              "testsrc2=size=640x360:rate=10:duration=" + std::to_string(int(seconds)), "-c:v", "libx264", "-preset",
              "ultrafast", "-g", "20", "-pix_fmt", "yuv420p", "-movflags", "+faststart", (take / "screen.mov").string()};
    c.timeout = 600s;
    const auto not_made = [&] {
        std::fprintf(stderr, "The take of %s%zu areas couldn't be made.\n", prefix_of(layout), areas);
        return std::nullopt;
    };
    if (auto done = base::process::run(c); !done || !done->ok()) return not_made();
    quillora_core::events::EventLog log;
    for (int i = 0; i <= int(seconds); ++i) log.cursor.push_back({double(i), 0.5f, 0.9f});
    if (!quillora_core::events::save(log, take / "events.json") ||
        !quillora_core::project::Project::create(640, 360, log, seconds).save(take / "project.json"))
        return not_made();
    auto add = desktop_kit::mcp::Json::array();
    const size_t count = crowded ? areas * 28 : areas;
    for (size_t f = 0; f < count; ++f) {
        const double t = crowded ? 0.5 * double(f % 28) : double(stacked ? f % 300 : f) / 30.0;
        const double length = crowded ? 0.5 : 1 / 30.0, k = crowded ? double(f) : t;
        add.push_back({{"start", t}, {"end", t + length}, {"x", 0.1 + 0.5 * (0.5 + 0.5 * std::sin(k / 7))},
                       {"y", 0.2 + 0.4 * (0.5 + 0.5 * std::cos(k / 11))}, {"w", 0.2}, {"h", 0.25}});
    }
    if (auto saved = quillora::mcp::run("set_masks", {{"take", take.string()}, {"add", std::move(add)}}); !saved) {
        std::printf("%s%zu areas: set_masks refused them: %s\n", prefix_of(layout), areas, saved.error().text.c_str());
        return std::nullopt;
    }
    std::printf("%zu areas%s: project.json %.1f MB, %.0f s take\n", count,
                stacked ? " stacked" : crowded ? (" crowded, " + std::to_string(areas) + " at each moment").c_str() : "",
                double(fs::file_size(take / "project.json")) / 1e6, seconds);
    return library;
}

struct Run {
    double opened = give_up_open;  // seconds from the window's opening to the take shown
    double moved = give_up_moving;  // seconds from Space to a moving picture
    double peak = 0, last = 0;      // the web process's resident MB
    double own = 0;                 // this process's (the application's side) at the end
    int boxes = 0, lane = 0;        // the stage's area boxes and the lane's items at the end
};

std::optional<Run> run_once(const fs::path& library, const fs::path& shots) {
    setenv("QUILLORA_LIBRARY", library.c_str(), 1);
    auto settings = quillora::window_settings();
    settings.hide_on_close = false;
    settings.on_close = nullptr;
    Run run;
    const auto start = Clock::now();
    auto opened = ui::host::open(settings, quillora::window_root());
    const auto failed = [](const char* why) {
        std::fprintf(stderr, "A run failed: %s\n", why);
        return std::nullopt;
    };
    if (!opened) return failed("the window didn't open");
    auto& w = **opened;
    bench::CloseAtEnd closer{w};
    // Waits, sampling the web process's memory, until `done` or `limit` seconds from `from`.
    const auto watch = [&](auto done, double limit, Clock::time_point from) {
        for (;;) {
            run.peak = std::max(run.peak, bench::web_rss());
            if (done()) return true;
            if (std::chrono::duration<double>(Clock::now() - from).count() > limit) return false;
            ui::host::run_until([] { return false; }, 250ms);
        }
    };
    const auto shows = [&] {
        if (!ui::host::page_ready(w)) return false;
        auto v = drive::query(w, "!!(document.querySelector('.editor #tw-stage') && window.tw && window.tw.track && "
                                 "window.tw.track.frames && window.tw.track.frames.length && window.tw.send) && "
                                 "(v => !!v && v.readyState >= 2 && !!v.dataset.primed && !v.seeking)"
                                 "(document.getElementById('tw-video'))",
                              20s);
        return v && *v == true;
    };
    if (!watch(shows, give_up_open, start)) return failed("the take never showed");
    run.opened = std::chrono::duration<double>(Clock::now() - start).count();
    const auto loaded = Clock::now();
    watch([] { return false; }, 8, loaded);
    auto area = drive::area_of(w, "#tw-video");
    if (!area) return failed("the video has no box");
    if (!drive::click(w, "#tw-time")) return failed("the window couldn't be clicked");
    ui::host::run_until([] { return false; }, 300ms);
    auto last = drive::screenshot(w, shots);
    if (!last) return failed("no screenshot");
    if (!drive::press("space")) return failed("Space couldn't be pressed");
    const auto pressed = Clock::now();
    const auto moved = bench::seconds_until_moving(w, shots, std::move(*last), *area, pressed, give_up_moving,
                                                    [&] { run.peak = std::max(run.peak, bench::web_rss()); });
    if (!moved) return failed("no screenshot");
    run.moved = *moved;
    // Plays on a while, then the memory as it stands.
    watch([] { return false; }, 5, Clock::now());
    run.last = bench::web_rss();
    run.own = bench::rss("self");
    run.peak = std::max(run.peak, run.last);
    auto count = [&](const char* selector) {
        auto v = drive::query(w, std::string("document.querySelectorAll('") + selector + "').length");
        return v && v->is_number() ? v->get<int>() : -1;
    };
    run.boxes = count("#tw-masks .mask");
    run.lane = count(".timeline .mask-span");
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::vector<std::pair<size_t, Layout>> counts;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const Layout layout = a.starts_with("stacked:") ? Layout::Stacked
                              : a.starts_with("crowded:") ? Layout::Crowded
                                                          : Layout::OnePerFrame;
        counts.emplace_back(size_t(std::atoll(a.c_str() + std::string(prefix_of(layout)).size())), layout);
    }
    if (counts.empty())
        counts = {{20'000, Layout::OnePerFrame}, {100'000, Layout::OnePerFrame},
                  {quillora_core::mask::max_at_once, Layout::Crowded}};
    bench::AppFolders folders("quillora-areas");
    if (!bench::start_app_window()) return 1;
    std::printf("Opening a take with an area on every frame; the take loaded 8 s before Space; %d run(s) each.\n", runs);
    for (const auto& [n, layout] : counts) {
        const auto library = library_of(folders.root, n, layout);
        if (!library) continue;
        for (int i = 0; i < runs; ++i) {
            auto r = run_once(*library, folders.root / "shot.png");
            if (!r) continue;
            std::printf("%s%7zu areas: shown after %6.2f s, moving %5.2f s after Space, web process %6.0f MB at most, "
                        "%6.0f MB at the end (the application %.0f MB); %d boxes on the stage, %d lane items\n",
                        prefix_of(layout), n, r->opened, r->moved, r->peak, r->last, r->own, r->boxes, r->lane);
            std::fflush(stdout);
        }
    }
    return 0;
}

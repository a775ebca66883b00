// What the open editor costs the machine, in the application's real window under an Xvfb of its
// own with WebKit drawing in software (as the application chooses without a render node): the processor
// time of this process and of its WebKit processes over 30 s with a 1080p take open and paused,
// and over 10 s of its playback with the animation frames the player drew meanwhile. The machine's
// load is printed beside them. Figures are printed; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/window/start.h"
#include "base/process.h"
#include "bench/app_window.h"
#include "bench/recorded_take.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Processor ticks (user and system) by process name, of this process ("application") and of the
// WebKit processes below it.
std::map<std::string, long> ticks() {
    std::map<std::string, long> by_name;
    std::map<int, int> parent;
    std::map<int, std::pair<std::string, long>> seen;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto stat = bench::text_of(entry.path() / "stat");
        if (stat.empty()) continue;
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, skip;
        int ppid = 0;
        long utime = 0, stime = 0;
        rest >> state >> ppid;
        for (int i = 0; i < 9; ++i) rest >> skip;
        rest >> utime >> stime;
        const int pid = std::stoi(name);
        parent[pid] = ppid;
        seen[pid] = {stat.substr(open + 1, close - open - 1), utime + stime};
    }
    const int self = getpid();
    for (const auto& [pid, what] : seen) {
        if (pid == self) {
            by_name["application"] += what.second;
            continue;
        }
        if (!what.first.starts_with("WebKit")) continue;
        for (int up = parent[pid]; up > 1; up = parent.count(up) ? parent[up] : 0)
            if (up == self) {
                by_name[what.first] += what.second;
                break;
            }
    }
    return by_name;
}

std::string load() {
    const std::string text = bench::text_of("/proc/loadavg");
    return text.empty() ? "?" : text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

// Runs the window for `span` and prints the share of one core each kind of process used.
double measure(const char* what, std::chrono::seconds span) {
    const auto before = ticks();
    const auto start = Clock::now();
    const std::string load_before = load();
    // The bare event loop, as the application runs it: run_until would wake it every 5 ms.
    std::thread stop([span] {
        std::this_thread::sleep_for(span);
        ui::host::quit();
    });
    ui::host::run();
    stop.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const auto after = ticks();
    const double hz = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    std::printf("%s, %.1f s (load averages before: %s, after: %s)\n", what, wall, load_before.c_str(), load().c_str());
    for (const auto& [name, end] : after) {
        const auto was = before.find(name);
        const double share = double(end - (was == before.end() ? 0 : was->second)) / hz / wall * 100;
        total += share;
        std::printf("  %-24s %6.1f %% of one core\n", name.c_str(), share);
    }
    std::printf("  %-24s %6.1f %% of one core\n", "all together", total);
    return total;
}

// Counts the changes of the page's elements, and the animation frames asked for by anyone, from
// now on.
const char* const mutation_counter =
    "(() => { window.idle_mutations = 0; window.idle_frames = 0;"
    " new MutationObserver(list => { window.idle_mutations += list.length; }).observe(document.documentElement,"
    " {subtree: true, childList: true, attributes: true, characterData: true});"
    " const ask = window.requestAnimationFrame.bind(window);"
    " window.requestAnimationFrame = f => ask(t => { window.idle_frames++; f(t); });"
    " return true; })()";

// Counts, after the player's own step in each animation frame, the frames and those in which the
// video's time had moved on since the frame before.
const char* const frame_counter =
    "(() => { window.frames_seen = {all: 0, moved: 0, last: -1};"
    " (function count() { const f = window.frames_seen, v = document.getElementById('tw-video');"
    " if (v) { f.all++; if (v.currentTime !== f.last) f.moved++; f.last = v.currentTime; }"
    " requestAnimationFrame(count); })(); return true; })()";

int run() {
    bench::AppFolders folders("quillora-idle", {"takes"});
    setenv("QUILLORA_LIBRARY", (folders.root / "takes").c_str(), 1);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
    if (!bench::start_app_window()) return 1;
    if (!bench::make_take(folders.root / "takes" / "2026-06-01 10.00.00", 14, {{1, 0.3f, 0.4f}, {12.0, 0.64f, 0.4f}})) {
        std::fprintf(stderr, "ffmpeg couldn't make the take.\n");
        return 1;
    }
    auto opened = ui::host::open(quillora::window_settings(), quillora::window_root());
    if (!opened || !ui::host::run_until([&] { return ui::host::page_ready(**opened); }, 60s)) {
        std::fprintf(stderr, "The window didn't open.\n");
        return 1;
    }
    auto& w = **opened;
    if (!drive::wait_for(w, "!!(document.querySelector('.editor #tw-stage') && window.tw && window.tw.track && window.tw.send)", 60s) ||
        !drive::wait_for(w, "(v => v.readyState >= 2 && v.dataset.primed && !v.seeking)(document.getElementById('tw-video'))", 60s)) {
        std::fprintf(stderr, "The editor didn't show the take.\n");
        return 1;
    }
    // The first loads and effects die down before the quiet is measured.
    ui::host::run_until([] { return false; }, 5s);
    if (auto watching = drive::query(w, mutation_counter); !watching || *watching != true) {
        std::fprintf(stderr, "The mutation counter didn't start.\n");
        return 1;
    }
    measure("Editor open, paused, untouched", 30s);
    auto mutations = drive::query(w, "[window.idle_frames, window.idle_mutations]");
    if (mutations && mutations->is_array() && mutations->size() == 2)
        std::printf("  animation frames the page drew: %d, changes of the page: %d\n", (*mutations)[0].get<int>(),
                    (*mutations)[1].get<int>());

    if (auto counting = drive::query(w, frame_counter); !counting || *counting != true) {
        std::fprintf(stderr, "The frame counter didn't start.\n");
        return 1;
    }
    drive::query(w, "window.tw.toggle(), true");
    if (!drive::wait_for(w, "!document.getElementById('tw-video').paused", 10s)) {
        std::fprintf(stderr, "The video didn't play.\n");
        return 1;
    }
    drive::query(w, "window.frames_seen.all = 0, window.frames_seen.moved = 0, true");
    measure("Playing the 1080p take", 10s);
    auto frames = drive::query(w, "[window.frames_seen.all, window.frames_seen.moved,"
                                  " document.getElementById('tw-video').paused, document.getElementById('tw-video').currentTime]");
    if (!frames || !frames->is_array() || frames->size() != 4) {
        std::fprintf(stderr, "The page didn't tell the frames it drew.\n");
        return 1;
    }
    std::printf("  frames the player drew: %d, with the video's time moved on: %d%s\n", (*frames)[0].get<int>(),
                (*frames)[1].get<int>(), (*frames)[2].get<bool>() ? " (the video had stopped by then)" : "");
    std::printf("  the video's time at the end: %.2f s\n", (*frames)[3].get<double>());
    return 0;
}

}  // namespace

int main() { return run(); }

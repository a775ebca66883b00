// What playing a take costs the web process of the executable started directly, as the README
// starts it, on a machine without a GPU render node: its processor time over 10 s of playback of a
// 1080p take, once as started and once with WEBKIT_DISABLE_DMABUF_RENDERER=1 set by hand, and the
// ratio of the two. Under an Xvfb of its own and a PulseAudio of its own that has only the
// fallback sink, as a computer without a sound card. Space starts the playing; the screen, read
// back from the X server, shows it moving. Figures are printed; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/process.h"
#include "bench/recorded_take.h"
#include "capture/testing/sound_server.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/testing/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Processor ticks (user and system) of the web processes below `root`, and of all below it.
struct Ticks {
    long web = 0, all = 0;
};
Ticks ticks_below(int root) {
    std::map<int, int> parent;
    std::map<int, std::pair<std::string, long>> seen;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto stat = bench::text_of(entry.path() / "stat");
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
    Ticks t;
    for (const auto& [pid, what] : seen) {
        bool below = pid == root;
        for (int up = parent[pid]; !below && up > 1; up = parent.count(up) ? parent[up] : 0) below = up == root;
        if (!below) continue;
        t.all += what.second;
        // The name is cut to 15 characters: "WebKitWebProces".
        if (what.first.starts_with("WebKitWebProc")) t.web += what.second;
    }
    return t;
}

// The window's part of the screen, as the X server shows it.
std::vector<unsigned long> screen(Display* d) {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, 1280, 820, AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(size_t(image->width / 4) * size_t(image->height / 4));
    for (int y = 0; y < image->height; y += 4)
        for (int x = 0; x < image->width; x += 4) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
}

// Sampled pixels that differ between two looks: the test picture moves everywhere in every frame.
size_t changed(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    if (a.size() != b.size()) return a.size() + b.size();
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

bool moving(Display* d) {
    auto before = screen(d);
    std::this_thread::sleep_for(300ms);
    return changed(before, screen(d)) > 500;
}

void press_space(Display* d) {
    // Over the stage, so the key reaches the window under the pointer (no window manager).
    XTestFakeMotionEvent(d, -1, 640, 400, 0);
    const KeyCode space = XKeysymToKeycode(d, XK_space);
    XTestFakeKeyEvent(d, space, True, 0);
    XTestFakeKeyEvent(d, space, False, 0);
    XFlush(d);
}

struct Run {
    double web = 0, all = 0;  // shares of one core
    bool played = false;      // the screen moved after Space and still moved at the end
};

std::optional<Run> play(const std::string& exe, const fs::path& take, Display* d, bool variable) {
    std::string pattern = (fs::temp_directory_path() / "quillora-playback-XXXXXX").string();
    fs::path root = mkdtemp(pattern.data());
    for (auto f : {"home", "config", "data", "takes", "shared"}) fs::create_directories(root / f);
    fs::copy(take, root / "takes" / take.filename(), fs::copy_options::recursive);
    base::process::Command c;
    c.argv = {exe};
    c.output = base::process::Out::Null;
    c.error = base::process::Out::Null;
    c.env = {{"HOME", (root / "home").string()}, {"XDG_CONFIG_HOME", (root / "config").string()},
             {"XDG_DATA_HOME", (root / "data").string()}, {"QUILLORA_LIBRARY", (root / "takes").string()},
             {"ORVANDEL_LIBRARY", (root / "shared").string()}, {"DISABLE_UPDATE_CHECK", "1"},
             {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
             {"WEBKIT_DISABLE_DMABUF_RENDERER", variable ? std::optional<std::string>("1") : std::nullopt}};
    c.own_group = true;
    auto child = base::process::spawn(c);
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().text.c_str());
        return std::nullopt;
    }
    // The editor has opened the take once the window has drawn and then held still for 3 s.
    const auto start = Clock::now();
    auto last = screen(d);
    auto still_since = Clock::now();
    while (Clock::now() - start < 90s) {
        std::this_thread::sleep_for(250ms);
        auto now = screen(d);
        if (changed(last, now) > 0) still_since = Clock::now();
        last = std::move(now);
        if (Clock::now() - start > 8s && Clock::now() - still_since > 3s) break;
    }
    press_space(d);
    Run run;
    for (auto limit = Clock::now() + 15s; Clock::now() < limit && !run.played;) run.played = moving(d);
    const auto before = ticks_below(child->pid);
    const auto from = Clock::now();
    std::this_thread::sleep_for(10s);
    const auto after = ticks_below(child->pid);
    const double wall = std::chrono::duration<double>(Clock::now() - from).count();
    run.played = run.played && moving(d);
    const double hz = double(sysconf(_SC_CLK_TCK));
    run.web = double(after.web - before.web) / hz / wall * 100;
    run.all = double(after.all - before.all) / hz / wall * 100;
    base::process::kill(*child);
    (void)base::process::wait(*child);
    // The window leaves the screen before the next run looks at it.
    std::this_thread::sleep_for(1s);
    std::error_code ec;
    fs::remove_all(root, ec);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::string exe = argc > 1 ? argv[1] : (fs::path(argv[0]).parent_path().parent_path() / "app" / "quillora").string();
    if (fs::exists("/dev/dri/renderD128"))
        std::printf("This machine has a render node: both runs use it, and the figures say nothing of its absence.\n");
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    auto display = ui::host::testing::start_xvfb();
    if (!display) {
        std::fprintf(stderr, "%s\n", display.error().text.c_str());
        return 1;
    }
    auto sound = quillora_capture::testing::start_sound_server(quillora_capture::testing::Outputs::FallbackOnly);
    if (!sound) {
        std::fprintf(stderr, "%s\n", sound.error().text.c_str());
        return 1;
    }
    setenv("PULSE_SERVER", ("unix:" + (*sound)->socket.string()).c_str(), 1);
    std::string pattern = (fs::temp_directory_path() / "quillora-playback-take-XXXXXX").string();
    fs::path folder = mkdtemp(pattern.data());
    const fs::path take = folder / "2026-06-01 10.00.00";
    if (!bench::make_take(take, 30)) {
        std::fprintf(stderr, "ffmpeg couldn't make the take.\n");
        return 1;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "Can't reach the X server.\n");
        return 1;
    }
    auto as_started = play(exe, take, d, false);
    auto with_variable = play(exe, take, d, true);
    XCloseDisplay(d);
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!as_started || !with_variable) return 1;
    auto show = [](const char* what, const Run& r) {
        std::printf("%-44s web process %6.1f %% of one core, all its processes %6.1f %%%s\n", what, r.web, r.all,
                    r.played ? "" : " (the screen showed no playing)");
    };
    show("Started directly, 10 s of playback:", *as_started);
    show("With WEBKIT_DISABLE_DMABUF_RENDERER=1:", *with_variable);
    std::printf("ratio of the web processes: %.2f\n", with_variable->web > 0 ? as_started->web / with_variable->web : 0.0);
    return 0;
}

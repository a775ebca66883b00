#pragma once
// What the window benchmarks share: a take as a recording leaves it, /proc's files read whole
// and the processes they list, and whether two shots of the window differ.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/process.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace bench {

// A recorded take of `seconds` at 1920 × 1080 and 30 fps with a tone, the pointer moving and
// `clicks` with their zooms.
inline bool make_take(const std::filesystem::path& take, int seconds,
                      std::vector<quillora_core::events::Click> clicks = {}) {
    using namespace std::chrono_literals;
    std::filesystem::create_directories(take);
    base::process::Command c;
    const std::string d = std::to_string(seconds);
    c.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
              "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=" + d,
              "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=" + d,
              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
              "-movflags", "+faststart", (take / "screen.mov").string()};
    c.timeout = 300s;
    auto done = base::process::run(c);
    if (!done || !done->ok()) return false;
    quillora_core::events::EventLog log;
    for (int i = 0; i <= seconds * 10; ++i)
        log.cursor.push_back({i * 0.1, 0.3f + 0.004f * static_cast<float>(i % 100), 0.4f});
    log.clicks = std::move(clicks);
    if (!quillora_core::events::save(log, take / "events.json")) return false;
    return bool(quillora_core::project::Project::create(1920, 1080, log, seconds).save(take / "project.json"));
}

// /proc's files report no size: read to their end.
inline std::string text_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A process as /proc tells it: its parent, its name (cut to 15 characters) and the processor
// ticks (user and system) it used.
struct ProcessTicks {
    int parent = 0;
    std::string name;
    long ticks = 0;
};

// Every process of the machine, by its number.
inline std::map<int, ProcessTicks> processes() {
    std::map<int, ProcessTicks> all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto stat = text_of(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, skip;
        ProcessTicks p;
        long utime = 0, stime = 0;
        rest >> state >> p.parent;
        for (int i = 0; i < 9; ++i) rest >> skip;
        rest >> utime >> stime;
        p.name = stat.substr(open + 1, close - open - 1);
        p.ticks = utime + stime;
        all[std::stoi(name)] = std::move(p);
    }
    return all;
}

// Whether process `pid` descends from `root`.
inline bool descends(const std::map<int, ProcessTicks>& all, int pid, int root) {
    for (auto it = all.find(pid); it != all.end() && it->second.parent > 1; it = all.find(it->second.parent))
        if (it->second.parent == root) return true;
    return false;
}

// Resident memory of a process (a number or "self") in MB.
inline double rss(const std::string& pid) {
    const std::string status = text_of("/proc/" + pid + "/status");
    const auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6) / 1024;
}

// Resident memory in MB of the WebKit web processes below this one, summed.
inline double web_rss() {
    const auto all = processes();
    double mb = 0;
    for (const auto& [pid, p] : all)
        if (p.name.starts_with("WebKitWebProces") && descends(all, pid, getpid())) mb += rss(std::to_string(pid));
    return mb;
}

// Whether more than 1 % of the area's sampled pixels differ clearly between two shots.
inline bool differs(const ui::host::testing::Picture& a, const ui::host::testing::Picture& b,
                    const ui::host::testing::Area& area) {
    int differ = 0, all = 0;
    for (int y = area.y; y < area.y + area.height && y < a.height && y < b.height; y += 2)
        for (int x = area.x; x < area.x + area.width && x < a.width && x < b.width; x += 2) {
            const auto p = a.at(x, y), q = b.at(x, y);
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(int(p[c]) - int(q[c]));
            differ += d > 60;
            ++all;
        }
    return all > 0 && differ * 100 > all;
}

// Shoots the window every 0.25 s from `pressed` (when Space was pressed) and gives the seconds
// until the first of three shots in a row whose `area` each differs from the shot before (a held
// clock may let one frame through); `give_up` when it never moved by then, none when a shot
// failed. `each` runs before every shot.
inline std::optional<double> seconds_until_moving(ui::host::Window& w, const std::filesystem::path& shots,
                                                  ui::host::testing::Picture last, const ui::host::testing::Area& area,
                                                  std::chrono::steady_clock::time_point pressed, double give_up,
                                                  const std::function<void()>& each = [] {}) {
    using namespace std::chrono_literals;
    int moving = 0;
    double from = 0;
    for (auto next = pressed + 250ms;; next += 250ms) {
        ui::host::run_until([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
        each();
        auto shot = ui::host::testing::screenshot(w, shots);
        if (!shot) return std::nullopt;
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        moving = differs(last, *shot, area) ? moving + 1 : 0;
        if (moving == 1) from = at;
        if (moving == 3) return from;
        if (at > give_up) return give_up;
        last = std::move(*shot);
    }
}

}  // namespace bench

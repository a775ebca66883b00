#pragma once
// What the window benchmarks share: a take as a recording leaves it, /proc's files read whole
// and the processes they list.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "core/events.h"
#include "core/project.h"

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

}  // namespace bench

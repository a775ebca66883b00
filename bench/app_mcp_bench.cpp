// Round-trip latency of the tool server over a pipe, as an assistant sees it: one request line
// written, its answer line read back. Goals: median of 1,000 at most 1 ms for "ping" and for
// "tools/list"; "list_takes" over 1,000 takes at most 100 ms; "get_take" and "set_zooms" on a
// one-hour take with 300 zooms, 500 clips and its pointer log at most 20 ms each.
// Usage: app_mcp_bench [path of the quillora executable].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/process.h"
#include "core/events.h"
#include "core/project.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Splits the child's output into lines. A read may stop mid-line or run past a newline, so
// `pending` keeps the surplus between calls: from "a\nb" the first call returns "a" and leaves
// "b". The child is borrowed and must outlive this reader.
struct Line {
    base::process::Child& child;
    std::string pending;

    // The next answer line, or false when the output ended.
    bool next(std::string& line) {
        char buffer[1 << 16];
        for (;;) {
            // Looked for before reading, because a line already buffered may be the last thing the
            // child sends, and another read would then block.
            if (auto end = pending.find('\n'); end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return true;
            }
            auto n = base::process::read(child, buffer);
            // A failed read and the end of the stream count alike; an unfinished line left in
            // `pending` is not handed out.
            if (!n || *n == 0) return false;
            pending.append(buffer, *n);
        }
    }
};

// `request` is written as it stands, so it must carry its own newline. `rounds` must be at least
// 1, since the median is taken by index from that many samples.
struct Goal {
    const char* label;
    std::string request;
    int rounds;
    double limit_us;
};

// Runs all goals against one server process, one request at a time. A goal that misses its limit
// or answers with an error makes the result 1 but lets the later goals run; a server that stops
// answering ends the run at once.
int measure(const fs::path& executable, const fs::path& takes, const std::vector<Goal>& goals) {
    auto child = base::process::spawn({.argv = {executable.string(), "mcp"},
                                       .input = base::process::In::Pipe,
                                       .output = base::process::Out::Stream,
                                       .error = base::process::Out::Inherit,
                                       .env = {{"QUILLORA_LIBRARY", takes.string()}}});
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().text.c_str());
        return 1;
    }
    Line reader{*child, {}};
    int failed = 0;
    for (const auto& goal : goals) {
        std::string answer;
        std::vector<double> micros;
        // Untimed rounds come first, so start-up work stays out of the figures: 1,000 rounds make
        // 1,020 requests, 20 rounds make 40.
        int warm = std::min(goal.rounds, 20);
        for (int i = 0; i < goal.rounds + warm; ++i) {
            auto start = Clock::now();
            if (!base::process::write(*child, goal.request) || !reader.next(answer)) {
                std::fprintf(stderr, "the server stopped answering\n");
                return 1;
            }
            double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            if (i >= warm) micros.push_back(us);
        }
        // `answer` holds the last round's line here, so that is the one examined, by exact text
        // with no space after the colon.
        if (answer.find("\"isError\":true") != std::string::npos) {
            std::fprintf(stderr, "%s failed: %.300s\n", goal.label, answer.c_str());
            failed = 1;
        }
        std::sort(micros.begin(), micros.end());
        // With 1,000 samples these are sorted positions 500 and 900; with 20, positions 10 and 18.
        double median = micros[micros.size() / 2], p90 = micros[micros.size() * 9 / 10];
        bool within = median <= goal.limit_us;
        failed |= !within;
        std::printf("%-12s answer %8zu bytes  median %9.1f us  p90 %9.1f us  max %9.1f us  (%s %.0f us)\n", goal.label,
                    answer.size(), median, p90, micros.back(), within ? "within" : "OVER", goal.limit_us);
        std::fflush(stdout);
    }
    // Must come before the wait: a server that reads until its input ends would otherwise never
    // exit.
    base::process::close_input(*child);
    (void)base::process::wait(*child);
    return failed;
}

// `arguments` is inserted as raw JSON and `tool` without escaping. The fixed id is enough because
// each answer is read before the next request goes out.
std::string call(const std::string& tool, const std::string& arguments) {
    return "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool +
           "\",\"arguments\":" + arguments + "}}\n";
}

// 1,000 short takes named by time, each with two exports beside it, and one take of an hour.
void make_library(const fs::path& takes) {
    for (int i = 0; i < 1000; ++i) {
        char name[64];
        // The fields keep all names distinct: `i` = 0 gives "2025-01-01 00.00.00" and `i` = 999
        // gives "2025-04-25 09.39.00".
        std::snprintf(name, sizeof name, "2025-%02d-%02d %02d.%02d.00", 1 + i / 250, 1 + i / 10 % 25, i % 10, i % 60);
        fs::path dir = takes / name;
        fs::create_directories(dir);
        (void)base::files::write_atomic(dir / "screen.mov", "");
        // Sets the size without writing 40 MB of data; where the file system supports sparse
        // files, the thousand recordings take up little disk.
        fs::resize_file(dir / "screen.mov", 40'000'000);
        auto p = quillora_core::project::Project::create(1920, 1080, {}, 60 + i % 60);
        p.zooms = {{1, 3, 1.8f, 0.5f, 0.5f}, {10, 12, 1.8f, 0.4f, 0.6f}};
        (void)p.save(dir / "project.json");
        (void)base::files::write_atomic(takes / (std::string(name) + " 1920p 30fps 1x with blanks.mp4"), "v");
        (void)base::files::write_atomic(takes / (std::string(name) + " 960p 15fps 1x with blanks.gif"), "v");
    }
    fs::path hour = takes / "Hour";
    fs::create_directories(hour);
    (void)base::files::write_atomic(hour / "screen.mov", "");
    auto p = quillora_core::project::Project::create(3840, 2160, {}, 3600);
    for (int z = 0; z < 300; ++z) p.zooms.push_back({z * 12.0, z * 12.0 + 2, 1.8f, 0.5f, 0.5f});
    // 499 splits 7.2 s apart cut the 3,600 s into 500 clips. The removed ranges below start on the
    // same grid and cover every fifth clip, 100 in all.
    for (int s = 1; s < 500; ++s) p.splits.push_back(s * 7.2);
    for (int s = 0; s < 500; s += 5) p.removed.push_back({s * 7.2, s * 7.2 + 7.2});
    (void)p.save(hour / "project.json");
    // An hour of pointer samples every 4.167 ms, and a click every 12 s.
    quillora_core::events::EventLog log;
    // About 864,000 samples.
    for (double t = 0; t < 3600; t += 0.004167) log.cursor.push_back({t, 0.5f, 0.5f});
    // Each click falls inside a zoom: click 1 at 12.8 s lies within 12 to 14 s.
    for (int c = 0; c < 300; ++c) log.clicks.push_back({c * 12.0 + 0.8, 0.5f, 0.5f});
    (void)quillora_core::events::save(log, hour / "events.json");
}

}  // namespace

int main(int argc, char** argv) {
    // Without an argument the path is derived from this program's own place:
    // /b/bench/app_mcp_bench leads to /b/app/quillora.
    fs::path executable = argc > 1 ? fs::path(argv[1])
                                   : fs::canonical("/proc/self/exe").parent_path().parent_path() / "app" / "quillora";
    if (!fs::exists(executable)) {
        std::fprintf(stderr, "no executable at %s\n", executable.c_str());
        return 1;
    }
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/quillora-mcp-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    fs::path takes = fs::path(pattern) / "takes";
    make_library(takes);
    // Limits are in microseconds, so 20'000 is 20 ms. "set_zooms" comes last because it edits the
    // "Hour" take that "get_take" reads.
    int failed = measure(executable, takes,
                         {{"ping", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n", 1000, 1000},
                          {"tools/list", "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n", 1000, 1000},
                          {"list_takes", call("list_takes", "{}"), 20, 100'000},
                          {"get_take", call("get_take", "{\"take\":\"Hour\"}"), 50, 20'000},
                          {"set_zooms", call("set_zooms", "{\"take\":\"Hour\",\"update\":[{\"zoom\":1,\"scale\":2}]}"), 50,
                           20'000}});
    // With an error code, a failed clean-up neither throws nor changes the exit status.
    std::error_code ec;
    fs::remove_all(pattern, ec);
    return failed;
}

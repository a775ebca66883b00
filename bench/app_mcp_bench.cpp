// Round-trip latency of the tool server over a pipe, as an assistant sees it: one request line
// written, its answer line read back. Goal: median of 1,000 at most 1 ms for "ping" and for
// "tools/list". Usage: app_mcp_bench [path of the quillora executable].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Line {
    base::process::Child& child;
    std::string pending;

    // The next answer line, or false when the output ended.
    bool next(std::string& line) {
        char buffer[1 << 16];
        for (;;) {
            if (auto end = pending.find('\n'); end != std::string::npos) {
                line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return true;
            }
            auto n = base::process::read(child, buffer);
            if (!n || *n == 0) return false;
            pending.append(buffer, *n);
        }
    }
};

int measure(const fs::path& executable, const char* label, const std::string& request, int rounds) {
    auto child = base::process::spawn({.argv = {executable.string(), "mcp"},
                                       .input = base::process::In::Pipe,
                                       .output = base::process::Out::Stream,
                                       .error = base::process::Out::Inherit});
    if (!child) {
        std::fprintf(stderr, "%s\n", child.error().text.c_str());
        return 1;
    }
    Line reader{*child, {}};
    std::string answer;
    std::vector<double> micros;
    for (int i = 0; i < rounds + 20; ++i) {  // the first 20 warm up
        auto start = Clock::now();
        if (!base::process::write(*child, request) || !reader.next(answer)) {
            std::fprintf(stderr, "the server stopped answering\n");
            return 1;
        }
        double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (i >= 20) micros.push_back(us);
    }
    base::process::close_input(*child);
    (void)base::process::wait(*child);
    std::sort(micros.begin(), micros.end());
    double median = micros[micros.size() / 2], p90 = micros[micros.size() * 9 / 10];
    std::printf("%-10s answer %6zu bytes  median %8.1f us  p90 %8.1f us  max %8.1f us  (%s)\n", label, answer.size(),
                median, p90, micros.back(), median <= 1000 ? "within 1 ms" : "OVER 1 ms");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path executable = argc > 1 ? fs::path(argv[1])
                                   : fs::canonical("/proc/self/exe").parent_path().parent_path() / "app" / "quillora";
    if (!fs::exists(executable)) {
        std::fprintf(stderr, "no executable at %s\n", executable.c_str());
        return 1;
    }
    int failed = measure(executable, "ping", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n", 1000);
    failed |= measure(executable, "tools/list", "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n", 1000);
    return failed;
}

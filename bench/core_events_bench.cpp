// Reading and writing an hour of pointer motion at 240 Hz.
//   build/bench/core_events_bench                      timings (--benchmark_filter=UnknownKeys: a file
//                                                      of 20,000 or 80,000 unknown keys, log reader
//                                                      against the generic tree reader)
//   build/bench/core_events_bench --peak FILE          writes the fixture to FILE, then reads it
//                                                      in a fresh process and prints peak memory
//   build/bench/core_events_bench --read-peak FILE     only the read and its peak memory
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/json_read.h"
#include "core/events.h"

using namespace quillora_core::events;

namespace {

EventLog hour_of_motion() {
    EventLog log;
    const size_t n = 864'000;
    log.cursor.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 240.0;
        log.cursor.push_back({t, 0.5f + 0.4f * static_cast<float>(std::sin(t * 0.7)), 0.5f + 0.4f * static_cast<float>(std::cos(t * 0.3))});
    }
    for (size_t i = 0; i < 1200; ++i) log.clicks.push_back({i * 3.0, 0.25f, 0.75f, i % 2 ? Button::Right : Button::Left});
    return log;
}

const EventLog& fixture() {
    static const EventLog log = hour_of_motion();
    return log;
}

void BM_EventsWrite(benchmark::State& state) {
    const auto& log = fixture();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = to_json(log);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_EventsWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What the capture engine does: the file written a piece at a time, flushed and renamed.
void BM_EventsSave(benchmark::State& state) {
    const auto& log = fixture();
    for (auto _ : state) {
        auto r = save(log, "/tmp/quillora-bench-events.json");
        if (!r) state.SkipWithError(r.error().text.c_str());
    }
    std::remove("/tmp/quillora-bench-events.json");
}
BENCHMARK(BM_EventsSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_EventsRead(benchmark::State& state) {
    const std::string text = to_json(fixture());
    for (auto _ : state) {
        auto log = parse(text);
        if (!log) state.SkipWithError(log.error().text.c_str());
        benchmark::DoNotOptimize(log->cursor.data());
    }
}
BENCHMARK(BM_EventsRead)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A file of many keys the log doesn't know: reading stays proportional to the text, within a
// small factor of the generic tree reader over the same bytes.
std::string unknown_keys(size_t n) {
    std::string text = R"({"cursor":[],"clicks":[])";
    for (size_t i = 0; i < n; ++i) text += ",\"k" + std::to_string(i) + "\":0";
    return text + "}";
}

void BM_EventsReadUnknownKeys(benchmark::State& state) {
    const std::string text = unknown_keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto log = parse(text);
        if (!log) state.SkipWithError(log.error().text.c_str());
        benchmark::DoNotOptimize(log);
    }
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_EventsReadUnknownKeys)->Arg(20'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

void BM_JsonTreeUnknownKeys(benchmark::State& state) {
    const std::string text = unknown_keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        auto tree = base::json::parse(text);
        if (!tree) state.SkipWithError(tree.error().text.c_str());
        benchmark::DoNotOptimize(tree);
    }
}
BENCHMARK(BM_JsonTreeUnknownKeys)->Arg(20'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

// The read alone, as a caller does it: the whole file, then the log; prints the peak memory.
int read_peak(const char* file) {
    auto text = base::files::read(file);
    if (!text) {
        std::fprintf(stderr, "%s\n", text.error().text.c_str());
        return 1;
    }
    auto log = parse(*text);
    std::printf("file %.1f MB, %zu samples, ", text->size() / 1e6, log ? log->cursor.size() : 0);
    struct rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak resident %.1f MB (%.2f x the file)\n", ru.ru_maxrss / 1024.0, ru.ru_maxrss * 1024.0 / text->size());
    return log ? 0 : 1;
}

int peak(const char* file) {
    if (auto r = base::files::write_atomic(file, to_json(fixture())); !r) {
        std::fprintf(stderr, "%s\n", r.error().text.c_str());
        return 1;
    }
    // Read in a new program image: a forked child would still count the fixture's pages.
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", "core_events_bench", "--read-peak", file, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak") == 0) return peak(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--read-peak") == 0) return read_peak(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

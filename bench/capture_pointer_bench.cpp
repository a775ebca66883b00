// The pointer log and kept range of a long recording: 1.7 million samples (two hours at 240 a
// second) turned into `events.json`'s log and the kept range.
#include <benchmark/benchmark.h>

#include "capture/pointer.h"

namespace {
using namespace quillora_capture::pointer;

Raw long_recording(Instant start) {
    Raw raw;
    raw.samples.reserve(1'700'000);
    for (size_t i = 0; i < 1'700'000; ++i)
        raw.samples.push_back({start + std::chrono::microseconds(4167 * i), double(i % 1920), double(i % 1080)});
    for (size_t i = 0; i < 2000; ++i)
        raw.clicks.push_back({start + std::chrono::seconds(3 * i), double(i), double(i), quillora_core::events::Button::Left});
    return raw;
}

void EventLogAndKept(benchmark::State& state) {
    Instant s = std::chrono::steady_clock::now();
    Raw raw = long_recording(s - std::chrono::seconds(1));
    Instant stop = raw.samples.back().t;
    for (auto _ : state) {
        auto log = event_log({0, 0, 1920, 1080}, raw, s);
        auto range = kept(raw, s, stop, true, stop_clicks(raw, s, stop, quillora_capture::StopClick::TrayMenu));
        benchmark::DoNotOptimize(log);
        benchmark::DoNotOptimize(range);
    }
}
BENCHMARK(EventLogAndKept)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

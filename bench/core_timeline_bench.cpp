// An hour of levels at 0.05 s: pause detection, re-detection and speech spans.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/blanks.h"
#include "core/music.h"

namespace {

using namespace quillora_core;

// Speech in bursts of a few seconds with pauses between, from a fixed pseudo-random sequence.
blanks::Loudness hour_of_levels() {
    blanks::Loudness l;
    l.window = 0.05;
    l.db.reserve(72000);
    uint32_t state = 12345;
    // The state is 32 bits wide and unsigned, so it wraps instead of overflowing, and the fixed
    // start value gives the same levels on each run.
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    while (l.db.size() < 72000) {
        // Lengths count windows of 0.05 s: talk runs 20 to 119 of them (1 to 5.95 s), quiet 5 to
        // 64 (0.25 to 3.2 s). An added draw would shift all levels after it.
        size_t talk = 20 + next() % 100, quiet = 5 + next() % 60;
        // Both loops check the size too, so a burst is cut off at exactly 72000 levels, which is
        // 3600 s / 0.05 s. Talk lies between -30 and -16, quiet between -70 and -51.
        for (size_t i = 0; i < talk && l.db.size() < 72000; ++i) l.db.push_back(-30.0f + static_cast<float>(next() % 15));
        for (size_t i = 0; i < quiet && l.db.size() < 72000; ++i) l.db.push_back(-70.0f + static_cast<float>(next() % 20));
    }
    return l;
}

const double hour = 3600;

void Detect(benchmark::State& state) {
    auto l = hour_of_levels();
    for (auto _ : state) benchmark::DoNotOptimize(blanks::detect(l, blanks::BlankParams{}, hour));
}
BENCHMARK(Detect)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void Redetect(benchmark::State& state) {
    auto l = hour_of_levels();
    blanks::BlankParams params{-45.0f, 0.5, 0.1};
    auto old = blanks::detect(l, params, hour);
    // Marks the first, third, fifth and so on, so the old list passed on mixes both values of the
    // flag.
    for (size_t i = 0; i < old.size(); i += 2) old[i].keep = true;
    for (auto _ : state) benchmark::DoNotOptimize(blanks::redetect(old, l, params, hour));
}
BENCHMARK(Redetect)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void Speaking(benchmark::State& state) {
    auto l = hour_of_levels();
    // Detection and the timeline are built before the loop, which leaves their cost out of the
    // measured time.
    auto timeline = blanks::Timeline::create(blanks::detect(l, blanks::BlankParams{-45.0f, 0.5, 0.1}, hour), hour);
    for (auto _ : state) benchmark::DoNotOptimize(music::speaking(l, timeline, -45.0f, 1.5));
}
BENCHMARK(Speaking)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

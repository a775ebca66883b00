// The preview rebuilds scene, track and JSON on every document change, slider drags included.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "render/scene.h"
#include "render/track.h"

using quillora_core::events::EventLog;
using quillora_core::project::Project;
using quillora_render::Scene;

namespace {

// Builds synthetic takes and times two uses of them: the full chain from scene to track to JSON,
// and single frame lookups on a scene made once. The project and the event log travel together
// because creating a scene needs both. Takes are static, since the library may call a benchmark
// function several times while it settles the iteration count, and generating up to 900,000
// samples again would only slow the run.
struct Take {
    Project project;
    EventLog log;
};

// A take of `seconds` with the pointer sampled `rate` times a second, wandering and clicking,
// and evenly spread zooms and cut pauses.
Take make_take(double seconds, size_t samples, size_t zooms, size_t cuts) {
    // The sample count is for the whole take: 150,000 over 600 s puts them 4 ms apart.
    Take take;
    Project& p = take.project;
    p.width = 2880;
    p.height = 1800;
    p.duration = seconds;
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // Keeps the top 24 bits, which a float holds exactly, so the result stays below 1: at most
        // 16777215 / 16777216.
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    take.log.cursor.reserve(samples);
    float x = 0.5f, y = 0.5f;
    for (size_t i = 0; i < samples; ++i) {
        // Each step moves at most 0.005 either way, and clamping keeps the pointer within 0 to 1.
        x = std::fmin(std::fmax(x + (next() - 0.5f) * 0.01f, 0.0f), 1.0f);
        y = std::fmin(std::fmax(y + (next() - 0.5f) * 0.01f, 0.0f), 1.0f);
        take.log.cursor.push_back({seconds * static_cast<double>(i) / static_cast<double>(samples), x, y});
    }
    for (double t = 1; t < seconds; t += 4.0) take.log.clicks.push_back({t, next(), next()});
    const double zoom_span = seconds / static_cast<double>(zooms);
    for (size_t i = 0; i < zooms; ++i) {
        // With 600 s and 100 zooms the span is 6 s: the first runs from 0.6 to 4.2 and the next
        // starts at 6.6, so they stay sorted and apart.
        const double start = zoom_span * static_cast<double>(i) + 0.1 * zoom_span;
        p.zooms.push_back({start, start + 0.6 * zoom_span, 1.8f, next(), next()});
    }
    p.blanks = quillora_core::blanks::BlankParams{};
    const double cut_span = seconds / static_cast<double>(cuts);
    for (size_t i = 0; i < cuts; ++i) {
        // With 200 cuts in 600 s the span is 3 s, giving 0.9 to 1.5, then 3.9 to 4.5, which
        // straddles the end of the first zoom.
        const double start = cut_span * static_cast<double>(i) + 0.3 * cut_span;
        p.cuts.push_back({start, start + 0.2 * cut_span, false});
    }
    return take;
}

void rebuild(benchmark::State& state, const Take& take) {
    for (auto _ : state) {
        Scene scene = Scene::create(take.project, take.log);
        auto [w, h] = scene.output_size(1920);
        auto track = scene.track(w, h, 30);
        std::string json = quillora_render::to_json(*track);
        benchmark::DoNotOptimize(json.data());
    }
}

void BM_TrackTenMinutes(benchmark::State& state) {
    static const Take take = make_take(600, 150000, 100, 200);
    rebuild(state, take);
}
BENCHMARK(BM_TrackTenMinutes)->Unit(benchmark::kMillisecond);

void BM_TrackOneHour(benchmark::State& state) {
    static const Take take = make_take(3600, 900000, 300, 500);
    rebuild(state, take);
}
BENCHMARK(BM_TrackOneHour)->Unit(benchmark::kMillisecond);

void BM_FrameOneHour(benchmark::State& state) {
    static const Take take = make_take(3600, 900000, 300, 500);
    static const Scene scene = Scene::create(take.project, take.log);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.frame(1920, 1200, t));
        // Strides across the whole take so no lookup stays in the same place.
        t += 7.31;
        // After 3596.52 the next step reaches 3603.83 and wraps to 3.83, so a second sweep asks
        // for other times than the first.
        if (t > 3600) t -= 3600;
    }
}
BENCHMARK(BM_FrameOneHour)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();

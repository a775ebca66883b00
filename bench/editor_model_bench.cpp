// One slider input in the editor, from the live edit to the preview track's new text, on an hour
// of recording; and settling with its save. The full rebuild is the scene's own track, for
// comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/editor/model/doc.h"
#include "app/editor/model/style_edits.h"
#include "app/editor/preview/preview_track.h"
#include "app/editor/preview/track_builder.h"
#include "render/scene.h"
#include "render/track.h"
#include "ui/page.h"
#include "ui/runtime.h"
#include "ui/ui.h"

using quillora::editor::Doc;
using quillora::editor::TrackBuilder;
using quillora_core::events::EventLog;
using quillora_core::project::Project;

namespace {

struct Take {
    Project project;
    std::shared_ptr<const EventLog> log;
};

// The hour of the scene benchmark: 900,000 pointer samples, a click every 4 s, 300 zooms and
// 500 cut pauses; and one song.
const Take& hour() {
    static const Take take = [] {
        Take t;
        Project& p = t.project;
        const double seconds = 3600;
        const size_t samples = 900000, zooms = 300, cuts = 500;
        p.width = 2880;
        p.height = 1800;
        p.duration = seconds;
        uint32_t state = 12345;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return static_cast<float>(state >> 8) / 16777216.0f;
        };
        auto log = std::make_shared<EventLog>();
        log->cursor.reserve(samples);
        float x = 0.5f, y = 0.5f;
        for (size_t i = 0; i < samples; ++i) {
            x = std::fmin(std::fmax(x + (next() - 0.5f) * 0.01f, 0.0f), 1.0f);
            y = std::fmin(std::fmax(y + (next() - 0.5f) * 0.01f, 0.0f), 1.0f);
            log->cursor.push_back({seconds * static_cast<double>(i) / static_cast<double>(samples), x, y});
        }
        for (double s = 1; s < seconds; s += 4.0) log->clicks.push_back({s, next(), next()});
        const double zoom_span = seconds / static_cast<double>(zooms);
        for (size_t i = 0; i < zooms; ++i) {
            const double start = zoom_span * static_cast<double>(i) + 0.1 * zoom_span;
            p.zooms.push_back({start, start + 0.6 * zoom_span, 1.8f, next(), next()});
        }
        p.blanks = quillora_core::blanks::BlankParams{};
        const double cut_span = seconds / static_cast<double>(cuts);
        for (size_t i = 0; i < cuts; ++i) {
            const double start = cut_span * static_cast<double>(i) + 0.3 * cut_span;
            p.cuts.push_back({start, start + 0.2 * cut_span, false});
        }
        p.music = {{"music-1.mp3", "Song", 0, 600, 0, 0.5f, 1}};
        t.log = std::move(log);
        return t;
    }();
    return take;
}

// A live input per iteration, alternating between two values, and the track brought up to date.
template <class Edit>
void slider(benchmark::State& state, Edit edit) {
    const Take& take = hour();
    Doc doc = Doc::create(std::filesystem::temp_directory_path(), take.project);
    TrackBuilder builder;
    (void)quillora::editor::update(builder, doc.project.peek(), take.log);
    bool flip = false;
    size_t texts = 0;
    for (auto _ : state) {
        flip = !flip;
        doc.live([&](Project& p) { edit(p, flip); });
        auto text = quillora::editor::update(builder, doc.project.peek(), take.log);
        if (text) ++texts;
        benchmark::DoNotOptimize(text);
    }
    state.counters["new_texts"] = static_cast<double>(texts);
}

void BM_SongVolume(benchmark::State& state) {
    slider(state, [](Project& p, bool flip) { p.music[0].volume = flip ? 0.4f : 0.5f; });
}
BENCHMARK(BM_SongVolume)->Unit(benchmark::kMillisecond);

void BM_ZoomScale(benchmark::State& state) {
    slider(state, [](Project& p, bool flip) { p.zooms[150].scale = flip ? 2.1f : 2.0f; });
}
BENCHMARK(BM_ZoomScale)->Unit(benchmark::kMillisecond);

void BM_Padding(benchmark::State& state) {
    slider(state, [](Project& p, bool flip) { p.style.padding = flip ? 0.065f : 0.07f; });
}
BENCHMARK(BM_Padding)->Unit(benchmark::kMillisecond);

// The cursor-smoothing slider: every pointer sample smoothed again and every frame redrawn.
void BM_CursorSmoothing(benchmark::State& state) {
    slider(state, [](Project& p, bool flip) { p.style.cursor_smoothing = flip ? 0.15 : 0.2; });
}
BENCHMARK(BM_CursorSmoothing)->Unit(benchmark::kMillisecond);

struct SliderProps {
    Doc doc;
    quillora::editor::LogSignal log;
};

// The smoothing slider beside the preview track, as the editor screen holds them.
ui::Node SmoothingSlider(const SliderProps& props) {
    (void)quillora::editor::use_track_text(props.doc, props.log);
    auto doc = props.doc;
    return ui::input(ui::cls("smoothing"), ui::type("range"),
                     ui::on_input([=](ui::Event& e) { quillora::editor::style::cursor_smoothing(doc, std::stod(e.value)); }),
                     ui::on_change([=] { doc.settle(); }));
}

// The same slider dragged on the screen, an input a frame apart, until the track has followed:
// "ui_thread_ms" is the longest the UI thread went without returning to its loop.
void BM_CursorSmoothingDrag(benchmark::State& state) {
    const Take& take = hour();
    Doc doc = Doc::create(std::filesystem::temp_directory_path(), take.project);
    ui::Page page(ui::component(SmoothingSlider, SliderProps{doc, quillora::editor::LogSignal(take.log)}));
    page.settle();
    std::chrono::nanoseconds longest{0};
    int step = 0;
    for (auto _ : state) {
        (void)ui::take_longest_run(page.runtime());
        for (int i = 0; i < 10; ++i, ++step) {
            page.input(".smoothing", step % 2 ? "0.15" : "0.2");
            page.advance(std::chrono::milliseconds(17));
        }
        page.advance(std::chrono::milliseconds(100));
        longest = std::max(longest, ui::take_longest_run(page.runtime()));
    }
    state.counters["ui_thread_ms"] = std::chrono::duration<double, std::milli>(longest).count();
}
BENCHMARK(BM_CursorSmoothingDrag)->Unit(benchmark::kMillisecond);

// A whole gesture's end: the before-copy taken, compared, recorded and `project.json` written.
void BM_SettleWithSave(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / ("quillora-settle-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    Doc doc = Doc::create(folder, hour().project);
    bool flip = false;
    for (auto _ : state) {
        state.PauseTiming();
        flip = !flip;
        doc.live([&](Project& p) { p.style.padding = flip ? 0.065f : 0.07f; });
        state.ResumeTiming();
        doc.settle();
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SettleWithSave)->Unit(benchmark::kMillisecond);

// The scene's own track from nothing: what every edit cost before.
void BM_FullRebuild(benchmark::State& state) {
    const Take& take = hour();
    for (auto _ : state) {
        quillora_render::Scene scene = quillora_render::Scene::create(take.project, *take.log);
        auto [w, h] = scene.output_size(1920);
        auto track = scene.track(w, h, 30);
        std::string json = quillora_render::to_json(*track);
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_FullRebuild)->Unit(benchmark::kMillisecond);

// The editor's first build of a take, its frames split across the processors.
void BM_FirstBuild(benchmark::State& state) {
    const Take& take = hour();
    for (auto _ : state) {
        TrackBuilder builder;
        benchmark::DoNotOptimize(quillora::editor::update(builder, take.project, take.log));
    }
}
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

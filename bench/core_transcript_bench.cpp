// An hour of speech: word grouping, chapter detection and the caption files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/transcript_captions.h"
#include "core/transcript_chapters.h"

namespace {

using namespace quillora_core::transcript;

// About 2.5 words a second from a small vocabulary that drifts with time, with sentence ends
// and pauses from a fixed pseudo-random sequence.
std::vector<Word> hour_of_words() {
    static const char* vocabulary[] = {"the",     "équipe",   "setup",  "install", "server",   "données", "click",
                                       "window",  "recording", "voilà",  "export",  "timeline", "zoom",    "caption",
                                       "straße",  "chapter",  "speed",  "cursor",  "pause",    "music",   "project"};
    constexpr size_t kinds = sizeof vocabulary / sizeof *vocabulary;
    std::vector<Word> words;
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (double t = 0; t < 3600;) {
        // The topic changes each 300 s, from 0 up to 11 in the last five minutes.
        const size_t topic = static_cast<size_t>(t / 300);
        // A topic draws from seven neighbouring words and the next one starts three further on, so
        // the two share four. Topic 1 uses entries 3 to 9; topic 7 starts at 21, which wraps to 0
        // and repeats the words of topic 0.
        std::string text = vocabulary[(topic * 3 + next() % 7) % kinds];
        if (next() % 9 == 0) text += ".";
        const double length = 0.2 + (next() % 30) / 100.0;
        // Words last 0.2 to 0.49 s and carry a leading space. The last one starts before 3600 but
        // may end a little after it.
        words.push_back({" " + text, t, t + length});
        // One draw in 13 on average leaves a pause of 1.5 s; otherwise the gap is 0.05 s.
        t += length + (next() % 13 == 0 ? 1.5 : 0.05);
    }
    return words;
}

void GroupCaptions(benchmark::State& state) {
    auto words = hour_of_words();
    for (auto _ : state) benchmark::DoNotOptimize(captions(words, 42));
    state.counters["words"] = static_cast<double>(words.size());
}
BENCHMARK(GroupCaptions)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void DetectChapters(benchmark::State& state) {
    // Grouping happens once, ahead of the loop, so the time is that of chapter detection alone.
    auto segments = captions(hour_of_words(), 42);
    for (auto _ : state) benchmark::DoNotOptimize(detect_chapters(segments, 3600));
    state.counters["segments"] = static_cast<double>(segments.size());
}
BENCHMARK(DetectChapters)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void WriteCaptionFiles(benchmark::State& state) {
    auto segments = captions(hour_of_words(), 42);
    // One iteration writes both formats, so the reported time is their sum.
    for (auto _ : state) {
        benchmark::DoNotOptimize(srt(segments));
        benchmark::DoNotOptimize(vtt(segments));
    }
}
BENCHMARK(WriteCaptionFiles)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

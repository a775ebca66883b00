// Exports a take to a path and prints the wall time, for comparing the export with a plain
// ffmpeg run.
//   export_video_bench TAKE OUTPUT [WIDTH [FPS [mp4|gif [muted|sound [off|files|burned]]]]]
//   export_video_bench --fixture A|B TAKE   writes a benchmark take:
//     A: 60 s of 1920×1080 at 30 fps with gradient, shadow, 3 zooms, a solid and a blurred
//        area, cuts and a cursor path; B: 30 s of 2880×1800 with a 1.8 zoom. Both have a
//        transcript with a caption every 2 s and three chapters.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "core/transcript.h"
#include "export/job/export.h"
#include "export/tests/export_fixture.h"

namespace {

// The process's own peak resident memory, not its children's.
long peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
    return -1;
}

// The largest peak resident memory of any ffmpeg this process ran and waited for.
long children_peak_mb() {
    rusage usage{};
    if (getrusage(RUSAGE_CHILDREN, &usage) != 0) return -1;
    return usage.ru_maxrss / 1024;
}

int make_fixture(const std::string& which, const std::filesystem::path& take) {
    using namespace quillora_core;
    const bool a = which == "A";
    export_fixture::Recording r{.width = a ? 1920u : 2880u, .height = a ? 1080u : 1800u, .seconds = a ? 60.0 : 30.0,
                                .sound = true};
    events::EventLog log;
    for (double t = 0; t < r.seconds; t += 1.0 / 60)
        log.cursor.push_back({t, float(0.5 + 0.4 * std::sin(t * 0.7)), float(0.5 + 0.4 * std::cos(t * 0.5))});
    auto p = project::Project::create(r.width, r.height, log, r.seconds);
    p.zooms.clear();
    if (a) {
        p.zooms = {{5, 10, 1.5f, 0.3f, 0.3f}, {20, 26, 2.0f, 0.7f, 0.6f}, {40, 45, 1.8f, 0.5f, 0.5f}};
        p.masks = {{.start = 2, .end = 30, .x = 0.1f, .y = 0.1f, .w = 0.2f, .h = 0.1f, .cover = mask::Cover::Solid},
                   {.start = 10, .end = 50, .x = 0.6f, .y = 0.7f, .w = 0.3f, .h = 0.2f, .cover = mask::Cover::Blur}};
        p.removed = {{12, 14}, {33, 35.5}};
    } else {
        p.zooms = {{0, 30, 1.8f, 0.5f, 0.5f}};
    }
    std::filesystem::create_directories(take);
    transcript::Transcript spoken;
    spoken.language = "en";
    for (double t = 0; t + 1.8 <= r.seconds; t += 2)
        spoken.segments.push_back({.start = t, .end = t + 1.8, .text = "Caption number " + std::to_string(int(t / 2))});
    spoken.chapters = {{0, "Start"}, {r.seconds / 3, "Middle"}, {2 * r.seconds / 3, "End"}};
    if (!export_fixture::make_take(take, r, p) || !events::save(log, take / "events.json") ||
        !spoken.save(take / "transcript.json")) {
        std::fprintf(stderr, "could not write the take\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--fixture") return make_fixture(argv[2], argv[3]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TAKE OUTPUT [WIDTH [FPS [mp4|gif [muted|sound [off|files|burned]]]]]\n",
                     argv[0]);
        return 2;
    }
    quillora_export::Settings settings;
    if (argc > 3) settings.width = static_cast<uint32_t>(std::atoi(argv[3]));
    if (argc > 4) settings.fps = static_cast<uint32_t>(std::atoi(argv[4]));
    if (argc > 5 && std::string(argv[5]) == "gif") settings.format = quillora_export::Format::Gif;
    if (argc > 6 && std::string(argv[6]) == "muted") settings.muted = true;
    if (argc > 7) {
        auto captions = quillora_export::captions_from_key(argv[7]);
        if (!captions) {
            std::fprintf(stderr, "captions are off, files or burned\n");
            return 2;
        }
        settings.captions = *captions;
    }

    quillora_export::Progress progress;
    std::atomic<bool> cancel{false}, finished{false};
    // Milliseconds between frames reaching the encoder, sampled from the progress record.
    std::vector<double> gaps;
    std::thread watch([&] {
        uint64_t seen = 0;
        auto last = std::chrono::steady_clock::now();
        while (!finished) {
            const uint64_t now_done = progress.done.load(std::memory_order_relaxed);
            const auto now = std::chrono::steady_clock::now();
            if (now_done != seen && progress.total.load() > 0 && !progress.downloading.load()) {
                if (seen > 0) gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count() /
                                             double(now_done - seen));
                seen = now_done;
                last = now;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    auto done = quillora_export::export_video(argv[1], argv[2], settings, progress, cancel);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    finished = true;
    watch.join();
    if (!done) {
        std::fprintf(stderr, "%s\n", quillora_export::text(done.error()).c_str());
        return 1;
    }
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&](double q) { return gaps.empty() ? 0.0 : gaps[size_t(q * double(gaps.size() - 1))]; };
    std::printf("%.3f s, %llu frames, %.2f ms a frame (median), %.2f ms (95th percentile), peak %ld MB, "
                "largest ffmpeg peak %ld MB\n",
                seconds, static_cast<unsigned long long>(progress.done.load()), at(0.5), at(0.95), peak_mb(),
                children_peak_mb());
    return 0;
}

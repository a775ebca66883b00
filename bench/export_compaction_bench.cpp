// Compaction beside an export: how long the export takes alone and while a long recording is
// compacted, and how long the compaction takes and what it saves.
//   export_compaction_bench TAKE WORK [MINUTES]
// TAKE is an export take (export_video_bench --fixture A TAKE writes the 60 s 1080p one); WORK
// gets a screen recording of MINUTES (default 10) at 1920×1080 and 30 fps, written as the
// capture writes it (libx264 ultrafast, a key frame a second), mostly still as screens are.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/process.h"
#include "export/compact.h"
#include "export/export.h"

namespace fs = std::filesystem;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool make_recording(const fs::path& file, int minutes) {
    base::process::Command c;
    // A still desktop with a pointer-sized square crossing it and a clock ticking.
    const std::string scene =
        "testsrc=size=1920x1080:rate=30,drawbox=x='mod(t*240,1800)':y='400+200*sin(t)':w=24:h=24:color=white:t=fill";
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", scene, "-t", std::to_string(minutes * 60),
              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", file.string()};
    auto done = base::process::run(c);
    if (!done || !done->ok()) {
        std::fprintf(stderr, "could not make the recording: %s\n", done ? done->error.c_str() : done.error().text.c_str());
        return false;
    }
    return true;
}

std::optional<double> timed_export(const fs::path& take, const fs::path& out) {
    quillora_export::Settings settings;
    quillora_export::Progress progress;
    std::atomic<bool> cancel{false};
    auto start = std::chrono::steady_clock::now();
    auto done = quillora_export::export_video(take, out, settings, progress, cancel);
    if (!done) {
        std::fprintf(stderr, "%s\n", quillora_export::text(done.error()).c_str());
        return std::nullopt;
    }
    return since(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TAKE WORK [MINUTES]\n", argv[0]);
        return 2;
    }
    // Each figure shows as soon as it is known, also when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path take = argv[1], work = argv[2];
    const int minutes = argc > 3 ? std::atoi(argv[3]) : 10;
    fs::create_directories(work);
    const fs::path recording = work / "screen.mov";
    auto made = std::chrono::steady_clock::now();
    if (!make_recording(recording, minutes)) return 1;
    const auto before = fs::file_size(recording);
    std::printf("recording: %d min 1920x1080, %.1f MB, made in %.1f s\n", minutes, before / 1e6, since(made));

    auto alone = timed_export(take, work / "alone.mp4");
    if (!alone) return 1;
    std::printf("export alone: %.2f s\n", *alone);

    std::atomic<bool> compacted{false};
    quillora_export::Result<uintmax_t> after = 0;
    auto compact_start = std::chrono::steady_clock::now();
    double compact_seconds = 0;
    std::thread compaction([&] {
        after = quillora_export::compact::compact(recording);
        compact_seconds = since(compact_start);
        compacted = true;
    });
    // The compaction's encoder is busy before the export starts.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    auto during = timed_export(take, work / "during.mp4");
    if (during) std::printf("export during compaction: %.2f s (%+.1f %%)\n", *during, (*during / *alone - 1) * 100);
    const bool export_ended_first = !compacted.load();
    compaction.join();
    if (!after) {
        std::fprintf(stderr, "%s\n", quillora_export::text(after.error()).c_str());
        return 1;
    }
    std::printf("compaction: %.1f s%s, %.1f MB -> %.1f MB (%.1f %% of the original)\n", compact_seconds,
                export_ended_first ? "" : " (ended before the export)", before / 1e6, *after / 1e6,
                100.0 * double(*after) / double(before));
    return during ? 0 : 1;
}

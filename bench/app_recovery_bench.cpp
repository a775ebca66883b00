// The recovery of a take killed after hours of a moving pointer: its working file, about 200 MB
// (QUILLORA_JOURNAL_SECONDS of steady movement, eight hours by default), becomes the take's project
// and a log the reader takes. Prints the sizes, the samples and clicks kept, the times and the
// recovery's peak memory; the working file is written by a child so its memory isn't counted.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/shell/take_recovery.h"
#include "base/process.h"
#include "base/testing/fragmented_movie.h"
#include "base/testing/temp_folder.h"
#include "capture/pointer_journal.h"
#include "capture/testing/long_journal.h"
#include "core/events.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main() {
    const char* asked = std::getenv("QUILLORA_JOURNAL_SECONDS");
    const double seconds = asked ? std::atof(asked) : 28800;
    test_support::TempFolder take;
    if (!test_support::fragmented_movie(take / "screen.mov", "320x240")) return 1;
    size_t samples = 0, clicks = 0;
    {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            auto made = quillora_capture::testing::write_long_journal(take.path, seconds);
            size_t counts[2] = {made ? made->samples : 0, made ? made->clicks : 0};
            (void)!::write(pipe_ends[1], counts, sizeof counts);
            ::_exit(made ? 0 : 1);
        }
        size_t counts[2] = {};
        (void)!::read(pipe_ends[0], counts, sizeof counts);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
        samples = counts[0], clicks = counts[1];
    }
    const auto journal_bytes = fs::file_size(take / quillora_capture::pointer_journal::file_name);
    std::printf("working file: %.1f MB, %zu samples, %zu clicks\n", double(journal_bytes) / 1e6, samples, clicks);

    const quillora::takes::FindFfmpeg ffmpeg = []() -> base::Result<fs::path> {
        auto found = base::process::find_program("ffmpeg");
        if (!found) return base::fail("There is no ffmpeg on PATH.");
        return *found;
    };
    const auto began = Clock::now();
    auto recovered = quillora::takes::recover(take.path, ffmpeg);
    const double recovery = std::chrono::duration<double>(Clock::now() - began).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    if (!recovered || !*recovered) {
        std::printf("recovery failed: %s\n", recovered ? "nothing to recover" : recovered.error().text.c_str());
        return 1;
    }
    std::error_code ec;
    const auto log_bytes = fs::file_size(take / "events.json", ec);
    const auto read_began = Clock::now();
    auto log = quillora_core::events::load(take / "events.json");
    const double read = std::chrono::duration<double>(Clock::now() - read_began).count();
    std::printf("recovered in %.1f s, peak %.0f MB; events.json %.1f MB", recovery, double(usage.ru_maxrss) / 1024,
                double(log_bytes) / 1e6);
    if (log)
        std::printf(", read in %.1f s: %zu samples, %zu of %zu clicks\n", read, log->cursor.size(), log->clicks.size(), clicks);
    else
        std::printf(", unreadable: %s\n", log.error().text.c_str());
    std::printf("working file %s\n", fs::exists(take / quillora_capture::pointer_journal::file_name) ? "kept" : "removed");
    return log && log->clicks.size() == clicks ? 0 : 1;
}

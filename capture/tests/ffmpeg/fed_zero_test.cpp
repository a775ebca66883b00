// A Wayland take whose picture came after time 0, killed before its Stop: the pointer's working
// file holds the time 0 the first frame moved to, so the recovered pointer keeps to its picture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "base/testing/temp_folder.h"
#include "capture/pointer_journal.h"
#include "capture/session.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(FedStart, ThePointersWorkingFileHoldsTheTimeZeroTheFirstFrameMovedTo) {
    test_support::TempFolder take;
    auto journal = pointer_journal::open(take.path, {0, 0, 64, 48}, false);
    ASSERT_TRUE(journal);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ffmpeg::Picture p;
    p.width = p.out_width = 64;
    p.height = p.out_height = 48;
    p.fps = 30;
    p.fed = ffmpeg::Picture::Fed{ends[0], false};
    ffmpeg::WriterSpec spec;
    spec.ffmpeg = "ffmpeg";
    spec.picture = p;
    spec.file = take.path / "screen.mov";
    spec.zero = ffmpeg::time_zero();
    pointer_journal::video_start(*journal, spec.zero->steady);
    auto recording = Recording::start(spec, std::nullopt, {}, std::nullopt,
                                      [journal](Instant at) { pointer_journal::video_start(*journal, at); });
    ::close(ends[0]);
    ASSERT_TRUE(recording) << recording.error().text;

    // The first picture a second after time 0, then more a step apart.
    std::vector<uint8_t> frame(64 * 48 * 4);
    const auto first = spec.zero->steady + 1s;
    std::optional<Instant> kept_while_recording;
    for (int i = 0; i < 90; ++i) {
        std::this_thread::sleep_until(first + i * 1000ms / 30);
        std::fill(frame.begin(), frame.end(), uint8_t(i * 2));
        ASSERT_EQ(::write(ends[1], frame.data(), frame.size()), ssize_t(frame.size()));
        // What a kill would leave, as the journal's thread writes it.
        pointer_journal::write_out(*journal);
        if (auto kept = pointer_journal::read(take.path)) kept_while_recording = kept->video_start;
    }
    auto stop_error = Recording::stop(*recording);
    ::close(ends[1]);
    auto written = Recording::finished(std::move(*recording), stop_error);
    ASSERT_TRUE(written) << written.error().text;
    ASSERT_GE(seconds(written->start - spec.zero->steady), 1.0) << "the first frame moved time 0";

    ASSERT_TRUE(kept_while_recording);
    EXPECT_NEAR(seconds(*kept_while_recording - written->start), 0, 1e-6)
        << "the working file's time 0 lies " << seconds(*kept_while_recording - spec.zero->steady)
        << " s after the planned one";
}

}  // namespace
}  // namespace quillora_capture::testing

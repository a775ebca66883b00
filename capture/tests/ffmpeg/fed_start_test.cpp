// A picture the program hands the grab itself (the desktop's screen sharing on Wayland) that
// reaches it only after time 0: the movie begins with its first frame, and the recording's time 0
// moves there, so the sound and the pointer, which are placed from it, go with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "base/testing/temp_folder.h"
#include "capture/session.h"
#include "capture/testing/screen.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

TEST(FedStart, APictureThatComesAfterTimeZeroMovesItToItsFirstFrame) {
    test_support::TempFolder take;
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
    auto recording = Recording::start(spec, std::nullopt);
    ::close(ends[0]);
    ASSERT_TRUE(recording) << recording.error().text;

    // The first picture a second after time 0, then 45 more a step apart.
    std::vector<uint8_t> frame(64 * 48 * 4);
    const auto first = spec.zero->steady + 1s;
    for (int i = 0; i < 46; ++i) {
        std::this_thread::sleep_until(first + i * 1000ms / 30);
        std::fill(frame.begin(), frame.end(), uint8_t(i * 5));
        ASSERT_EQ(::write(ends[1], frame.data(), frame.size()), ssize_t(frame.size()));
    }
    std::this_thread::sleep_for(200ms);
    const auto stopped = std::chrono::steady_clock::now();
    auto stop_error = Recording::stop(*recording);
    ::close(ends[1]);
    auto written = Recording::finished(std::move(*recording), stop_error);
    ASSERT_TRUE(written) << written.error().text;

    const double opened = std::chrono::duration<double>(written->start - spec.zero->steady).count();
    EXPECT_GE(opened, 1.0) << "time 0 at the first frame kept, not before any picture came";
    auto times = frame_times(take.path / "screen.mov");
    ASSERT_TRUE(times) << times.error().text;
    ASSERT_GT(times->size(), 2u);
    EXPECT_EQ(times->front(), 0.0);
    // The movie lasts from its first frame to the stop, not from the second before it.
    EXPECT_LE(written->duration, std::chrono::duration<double>(stopped - first).count() + 1.0 / 30);
}

}  // namespace
}  // namespace quillora_capture::testing

// A recording whose process is killed keeps its pointer: the take recovered at the next launch
// has its cursor up to about the kill, every click made before it and the zooms those make. A
// recording that is stopped writes its pointer log once and leaves no working file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

#include "app/shell/take_recovery.h"
#include "base/process.h"
#include "capture/pointer_journal.h"
#include "capture/tests/screen_support.h"
#include "core/events.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

base::Result<fs::path> path_ffmpeg() {
    auto found = base::process::find_program("ffmpeg");
    if (!found) return base::fail("There is no ffmpeg on PATH.");
    return *found;
}

struct Made {
    Clock::time_point at;  // when the X server had it
    int x = 0, y = 0;
};

// Where a logged place (fractions of the 320 × 240 area at 0, 0) lies in pixels.
std::pair<int, int> pixel(float x, float y) { return {int(std::lround(x * 320)), int(std::lround(y * 240))}; }

TEST(ScreenKilledPointer, ARecoveredTakeHasThePointerUpToTheKillAndEveryClick) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    test_support::TempFolder take;
    auto recording = start_recording_process(take.path, 0, 0, 320, 240);
    ASSERT_TRUE(recording) << recording.error().text;
    // "started" comes with the first frame, so the kill comes at least 6 s into the movie.
    const auto started = Clock::now();
    // The pointer goes one pixel further every 20 ms, so where it is tells when it was there,
    // and clicks every second or so.
    std::vector<Made> moves, clicks;
    for (int i = 0; Clock::now() < started + 6s; ++i) {
        const int x = 10 + i % 300, y = 10 + 20 * (i / 300);
        moves.push_back({move_pointer(x, y), x, y});
        if (i % 50 == 25) {
            click_left();
            clicks.push_back(moves.back());
        }
        std::this_thread::sleep_for(20ms);
    }
    ::kill(recording->pid, SIGKILL);
    const auto killed = Clock::now();
    base::process::wait(*recording);
    ASSERT_TRUE(fs::exists(take / pointer_journal::file_name)) << "the pointer was written as it came";
    EXPECT_FALSE(fs::exists(take / "events.json"));

    auto recovered = quillora::takes::recover(take.path, path_ffmpeg);
    ASSERT_TRUE(recovered && *recovered) << (recovered ? "held" : recovered.error().text);
    EXPECT_FALSE(fs::exists(take / pointer_journal::file_name)) << "the working file goes once the log is made";
    auto log = quillora_core::events::load(take / "events.json");
    ASSERT_TRUE(log) << log.error().text;

    // The cursor until a second before the kill at the latest.
    ASSERT_FALSE(log->cursor.empty());
    const auto [last_x, last_y] = pixel(log->cursor.back().x, log->cursor.back().y);
    auto last = std::ranges::find_if(moves, [&](const Made& m) { return m.x == last_x && m.y == last_y; });
    ASSERT_NE(last, moves.end()) << "the last logged place, " << last_x << ", " << last_y << ", was never made";
    const double lost = std::chrono::duration<double>(killed - last->at).count();
    std::printf("the log ends %.2f s before the kill, at %.2f s; %zu of %zu clicks kept\n", lost,
                log->cursor.back().t, log->clicks.size(), clicks.size());
    EXPECT_LT(lost, 1.0);
    EXPECT_GE(log->cursor.back().t, 5.0);
    // Every click made before then, where it was made.
    size_t before = 0;
    for (const auto& c : clicks) {
        if (c.at >= last->at) continue;
        ++before;
        // Logged where the sampler that counted the press found the pointer: where it was clicked,
        // or on its path after, before the next click (a busy machine samples late).
        const auto made = std::ranges::find_if(moves, [&](const Made& m) { return m.x == c.x && m.y == c.y; });
        const auto until = moves.end() - made > 50 ? made + 50 : moves.end();
        EXPECT_TRUE(std::ranges::any_of(log->clicks, [&](const auto& logged) {
            return std::any_of(made, until, [&](const Made& m) { return pixel(logged.x, logged.y) == std::pair{m.x, m.y}; });
        })) << "the click at " << c.x << ", " << c.y;
    }
    EXPECT_GE(before, 3u);
    EXPECT_GE(log->clicks.size(), before);
    EXPECT_LE(log->clicks.size(), clicks.size());
    // The take shows them as a finished recording's does.
    EXPECT_FALSE((*recovered)->zooms.empty());
}

TEST(ScreenKilledPointer, AStoppedRecordingLeavesNoWorkingFile) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    test_support::TempFolder take;
    auto r = Recorder::spawn();
    ASSERT_TRUE(recording_on_disk(r, take.path, Area{0, 0, 320, 240}));
    move_pointer(40, 50);
    click_left();
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(take / pointer_journal::file_name); }, 5s));
    r.stop();
    auto finished = wait_event(r, 60s);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    auto log = quillora_core::events::load(take / "events.json");
    ASSERT_TRUE(log) << log.error().text;
    EXPECT_EQ(log->clicks.size(), 1u);
    EXPECT_FALSE(fs::exists(take / pointer_journal::file_name));
}

}  // namespace
}  // namespace quillora_capture::testing

// A pointer that jumps to a place, rests there, moves on quickly and rests again: the cursor
// drawn from the take's log (smoothed as the style's default smooths it) stands within 4 px of
// each place through each rest, rather than gliding toward the next place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "base/testing/lateness.h"
#include "capture/tests/screen_support.h"
#include "core/cursor.h"
#include "core/events.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

TEST(ScreenPointerRest, TheCursorStandsThroughEachRest) {
    SKIP_WITHOUT_SCREEN();
    test_support::TempFolder take;
    auto r = Recorder::spawn();
    move_pointer(600, 440);
    ASSERT_TRUE(recording_on_disk(r, take.path, Area{0, 0, 640, 480}));
    test_support::LatenessWatch lateness;
    std::this_thread::sleep_for(300ms);
    struct Place { int x, y; double rest; } places[] = {{100, 100, 1.5}, {500, 380, 1.2}};
    move_pointer(places[0].x, places[0].y);  // a jump
    std::this_thread::sleep_for(1500ms);
    for (int i = 1; i <= 10; ++i) {  // a quick move
        move_pointer(100 + 40 * i, 100 + 28 * i);
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(1200ms);
    for (int i = 1; i <= 10; ++i) {
        move_pointer(500 - 30 * i, 380 - 20 * i);
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);
    const double late = lateness.worst();
    r.stop();
    auto finished = wait_event(r, 60s);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);

    auto log = quillora_core::events::load(take / "events.json");
    ASSERT_TRUE(log) << log.error().text;
    const auto& cursor = log->cursor;
    const auto smoothed = quillora_core::cursor::smooth(cursor, 0.08);
    auto pixel = [](const auto& s) { return std::pair{int(std::lround(s.x * 640)), int(std::lround(s.y * 480))}; };
    for (const auto& p : places) {
        // From the first sample at the place to the first one elsewhere after it.
        auto at = std::ranges::find_if(cursor, [&](const auto& s) { return pixel(s) == std::pair{p.x, p.y}; });
        ASSERT_NE(at, cursor.end()) << p.x << ", " << p.y << " was never logged";
        auto left = std::find_if(at, cursor.end(), [&](const auto& s) { return pixel(s) != std::pair{p.x, p.y}; });
        ASSERT_NE(left, cursor.end());
        // The sampler sees the pointer arrive as late as the machine runs it, up to half the rest;
        // a machine later than that can't tell a rest logged short.
        const double from = at->t, until = left->t - 0.01;
        const double short_by = 0.3 + 2 * late;
        if (until - from < p.rest - short_by && short_by > p.rest / 2)
            GTEST_SKIP() << "Threads ran up to " << late << " s late: too late to judge a rest logged " << until - from
                         << " s long.";
        EXPECT_GE(until - from, p.rest - std::min(short_by, p.rest / 2))
            << "the rest at " << p.x << ", " << p.y << "; threads ran up to " << late << " s late";
        double worst = 0;
        for (double t = from; t <= until; t += 0.005) {
            auto shown = quillora_core::cursor::place_at(smoothed, t);
            ASSERT_TRUE(shown);
            worst = std::max(worst, std::hypot(shown->x * 640.0 - p.x, shown->y * 480.0 - p.y));
        }
        std::printf("through the rest of %.1f s at %d, %d the cursor was at most %.1f px away\n", p.rest, p.x, p.y, worst);
        EXPECT_LE(worst, 4.0) << "the rest at " << p.x << ", " << p.y;
    }
}

}  // namespace
}  // namespace quillora_capture::testing

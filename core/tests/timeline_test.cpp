/*
 * Checks how cuts turn a recording into the ranges that are shown, and how times are converted
 * between the recording and the finished video. Timeline::create merges the cuts into ranges, and
 * the other Timeline calls work from those. Project builds its timeline from removed and, while
 * blanks is set, from cuts, then divides shown time by the effective speed. The last test covers
 * the zooms that Project::create derives from clicks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/blanks.h"
#include "core/project.h"

namespace {

using quillora_core::blanks::Cut;
using quillora_core::blanks::Timeline;
using quillora_core::project::Project;
using Ranges = std::vector<std::pair<double, double>>;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Cuts may come unsorted, overlapping or reaching past either end. For example 1 to 2 and 1.5 to 3
// hide 1 to 3 together, and 9 to 12 is clamped to 9 to 10. A duration that is zero, negative or
// NaN shows nothing.
TEST(Timeline, CutsMergeClampAndKeptOnesShow) {
    struct Case {
        std::vector<Cut> cuts;
        double duration;
        Ranges shown;
    } cases[] = {
        {{}, 10, {{0, 10}}},
        {{{1, 2}, {1.5, 3}}, 10, {{0, 1}, {3, 10}}},           // overlapping cuts merge
        {{{1, 2}, {1.5, 3}, {4, 5, true}}, 10, {{0, 1}, {3, 10}}},  // a kept cut changes nothing
        {{{5, 6}, {1, 2}}, 10, {{0, 1}, {2, 5}, {6, 10}}},      // any order
        {{{1, 2}, {2, 3}}, 10, {{0, 1}, {3, 10}}},              // touching cuts leave no empty range
        {{{-1, 0.5}}, 10, {{0.5, 10}}},                         // hides the start
        {{{nan, 0.5}}, 10, {{0.5, 10}}},                        // a NaN start counts as 0
        {{{9, 12}}, 10, {{0, 9}}},
        {{{3, 3}, {6, 5}}, 10, {{0, 10}}},                       // empty cuts are dropped
        {{{0, 10}}, 10, {}},
        {{}, 0, {}},
        {{}, -3, {}},
        {{}, nan, {}},
    };
    for (const auto& c : cases) {
        Timeline t = Timeline::create(c.cuts, c.duration);
        EXPECT_EQ(t.ranges, c.shown) << "duration " << c.duration;
    }
}

// Ranges include their start and exclude their end. With 1 to 3 cut from 10 seconds, 1 is already
// hidden, 3 is shown again and 10 is outside.
TEST(Timeline, ShowsStartNotEnd) {
    Timeline t = Timeline::create({{1, 3}}, 10);
    EXPECT_TRUE(t.shows(0));
    EXPECT_FALSE(t.shows(1));
    EXPECT_FALSE(t.shows(2));
    EXPECT_TRUE(t.shows(3));
    EXPECT_FALSE(t.shows(10));
    EXPECT_FALSE(t.shows(-0.5));
    EXPECT_FALSE(t.shows(nan));
    EXPECT_FALSE(Timeline{}.shows(0));
}

// skips gives the gaps between the ranges plus the tail up to the given duration. At 12 the tail
// is 10 to 12; at 10 it would be empty and is left out.
TEST(Timeline, SkipsUpToTheGivenDuration) {
    Timeline t{{{0, 1}, {3, 10}}};
    EXPECT_EQ(t.skips(12), (Ranges{{1, 3}, {10, 12}}));
    EXPECT_EQ(t.skips(10), (Ranges{{1, 3}}));
    EXPECT_EQ(Timeline::create({{0, 2}}, 5).skips(5), (Ranges{{0, 2}}));
    EXPECT_EQ(Timeline{}.skips(4), (Ranges{{0, 4}}));
    EXPECT_TRUE(Timeline{}.skips(0).empty());
}

TEST(Timeline, ShownTimeBeforeAndBack) {
    Timeline made = Timeline::create({{4, 6}}, 10);
    Timeline by_hand{{{0, 4}, {6, 10}}};  // without the sums: the walk must agree
    EXPECT_EQ(made, by_hand);
    // Shown time stands still inside a gap: 5 gives the 4 seconds before the cut, and 7 gives 4 +
    // 1 = 5. Past the end it stays at 8.
    struct Case { double t, shown; } cases[] = {
        {-1, 0}, {0, 0}, {2, 2}, {4, 4}, {5, 4}, {6, 4}, {7, 5}, {10, 8}, {20, 8},
    };
    for (auto c : cases) {
        EXPECT_EQ(made.shown_before(c.t), c.shown) << c.t;
        EXPECT_EQ(by_hand.shown_before(c.t), c.shown) << c.t;
    }
    EXPECT_EQ(made.shown_before(nan), 8);  // a walk adds every range for NaN
    EXPECT_EQ(made.duration(), 8);
    EXPECT_EQ(by_hand.duration(), 8);

    // The way back: 5 shown seconds are 4 from the first range and 1 into the second, so 6 + 1 =
    // 7. Values outside 0 to 8 stop at the recording's ends.
    EXPECT_EQ(made.recording_time(-2), 0);
    EXPECT_EQ(made.recording_time(3), 3);
    EXPECT_EQ(made.recording_time(4), 6);  // a joint maps to the later range's start
    EXPECT_EQ(made.recording_time(5), 7);
    EXPECT_EQ(made.recording_time(9), 10);
    EXPECT_EQ(Timeline{}.recording_time(1), 0);
}

TEST(Timeline, PrefixSumsGiveTheWalksBits) {
    // Many odd-length ranges: the cached sums must equal a walk's partial sums exactly.
    std::vector<Cut> cuts;
    // Each cut lasts 0.23 s and they start 0.7 s apart, so none touch and the last ends at 139.63,
    // before 150.
    for (int i = 0; i < 200; ++i) cuts.push_back({i * 0.7 + 0.1, i * 0.7 + 0.33});
    Timeline made = Timeline::create(cuts, 150);
    Timeline by_hand{made.ranges};
    // The comparison is exact on purpose of the rule above: floating-point sums depend on the
    // order of adding, so both ways must add the ranges in the same order.
    for (double t = -0.05; t < 151; t += 0.0371) ASSERT_EQ(made.shown_before(t), by_hand.shown_before(t)) << t;
    EXPECT_EQ(made.duration(), by_hand.duration());
}

// Leaves 8 of 10 seconds shown, the basis of the numbers in the tests below.
Project ranged(double speed) {
    Project p;
    p.duration = 10;
    p.removed = {{4, 6}};
    p.speed = speed;
    return p;
}

// Finite speeds are limited to 0.25 to 4. NaN and both infinities become 1 and not the nearest
// limit.
TEST(ProjectTime, EffectiveSpeed) {
    struct Case { double stored, effective; } cases[] = {
        {1, 1}, {2, 2}, {10, 4}, {0.1, 0.25}, {-3, 0.25}, {nan, 1},
        {std::numeric_limits<double>::infinity(), 1}, {-std::numeric_limits<double>::infinity(), 1},
    };
    for (auto c : cases) EXPECT_EQ(ranged(c.stored).effective_speed(), c.effective) << c.stored;
}

// Shown time is divided by the speed: 7 has 5 shown seconds before it, so 5 / 2 = 2.5. A stored 10
// counts as 4 and gives 8 / 4 = 2; a stored 0.1 counts as 0.25 and gives 32.
TEST(ProjectTime, VideoTimeOfRecordingTime) {
    Project p = ranged(2);
    EXPECT_EQ(p.timeline().ranges, (Ranges{{0, 4}, {6, 10}}));
    EXPECT_EQ(p.video_time(5), 2);
    EXPECT_EQ(p.video_time(7), 2.5);
    EXPECT_EQ(p.video_time(12), 4);
    EXPECT_EQ(p.video_duration(), 4);
    EXPECT_EQ(ranged(10).video_duration(), 2);
    EXPECT_EQ(ranged(0.1).video_duration(), 32);

    Project empty;
    EXPECT_EQ(empty.video_duration(), 0);
}

// removed applies either way, while cuts wait for blanks. The cut from 7 to 8 is marked as kept
// and so stays visible.
TEST(ProjectTime, CutsCountOnlyWhilePauseCuttingIsOn) {
    Project p = ranged(1);
    p.cuts = {{1, 2}, {7, 8, true}};
    EXPECT_EQ(p.timeline().ranges, (Ranges{{0, 4}, {6, 10}}));
    p.blanks = quillora_core::blanks::BlankParams{};
    EXPECT_EQ(p.timeline().ranges, (Ranges{{0, 1}, {2, 4}, {6, 10}}));
}

TEST(ProjectTime, CreateZoomsOnClicks) {
    using quillora_core::events::Click;
    quillora_core::events::EventLog log;
    log.clicks = {{1.0, 0.2f, 0.4f}, {1.5, 0.4f, 0.6f}, {5.0, 0.9f, 0.9f}};
    Project p = Project::create(1920, 1080, log, 10);
    EXPECT_EQ(p.width, 1920u);
    EXPECT_EQ(p.height, 1080u);
    EXPECT_EQ(p.duration, 10);
    // The clicks at 1.0 and 1.5 share one zoom, from 1.0 - 0.8 = 0.2 to 1.5 + 1.5 = 3.0, centred
    // on their mean position. The click at 5.0 gets its own.
    ASSERT_EQ(p.zooms.size(), 2u);
    EXPECT_DOUBLE_EQ(p.zooms[0].start, 0.2);
    EXPECT_DOUBLE_EQ(p.zooms[0].end, 3.0);
    EXPECT_FLOAT_EQ(p.zooms[0].x, 0.3f);
    EXPECT_FLOAT_EQ(p.zooms[0].y, 0.5f);
    EXPECT_DOUBLE_EQ(p.zooms[1].start, 4.2);
    EXPECT_DOUBLE_EQ(p.zooms[1].end, 6.5);
    EXPECT_EQ(p.zooms[1].x, 0.9f);
    EXPECT_EQ(p.zooms[1].y, 0.9f);
    EXPECT_EQ(p.zooms[0].scale, 1.8f);
    EXPECT_EQ(p.zooms[1].scale, 1.8f);

    // Everything else is a fresh document.
    Project fresh;
    // Takes the zooms from p, so the comparison is about the remaining members.
    fresh.duration = 10, fresh.width = 1920, fresh.height = 1080, fresh.zooms = p.zooms;
    EXPECT_EQ(p, fresh);
    EXPECT_EQ(p.style, quillora_core::project::Style::defaults());
    EXPECT_TRUE(Project::create(640, 480, {}, 5).zooms.empty());
}

}  // namespace

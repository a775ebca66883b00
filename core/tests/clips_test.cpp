/*
 * Checks the editing of a recording's split points and removed ranges, first on bare vectors and
 * then through a project's clipped copy. The range tests pin down how edges behave: touching
 * ranges merge, a restored stretch can cut a range in two, and NaN bounds change nothing. The last
 * test joins these to the time mapping, where video times pass through speed and cut pauses before
 * they become removed ranges in recording time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/clips.h"
#include "core/project.h"

namespace {

using namespace quillora_core::clips;
using quillora_core::project::Project;
using Ranges = std::vector<Range>;

TEST(Clips, SplitKeepsPointsApartAndSorted) {
    std::vector<double> splits{3.0};
    // Refused for lying 0.05 s from the start, from the end and from the point at 3; NaN is
    // refused too. The calls below show that 0.1 s from the start is far enough.
    EXPECT_FALSE(split(splits, 10, 0.05));
    EXPECT_FALSE(split(splits, 10, 9.95));
    EXPECT_FALSE(split(splits, 10, 3.05));
    EXPECT_FALSE(split(splits, 10, std::nan("")));
    EXPECT_EQ(splits, std::vector<double>{3.0});
    EXPECT_TRUE(split(splits, 10, 3.2));
    EXPECT_TRUE(split(splits, 10, 0.1));
    EXPECT_EQ(splits, (std::vector<double>{0.1, 3.0, 3.2}));

    // The later point goes in first, so the order of the result comes from split and not from the
    // calls.
    std::vector<double> ordered;
    EXPECT_TRUE(split(ordered, 10, 7));
    EXPECT_TRUE(split(ordered, 10, 3));
    EXPECT_EQ(ordered, (std::vector<double>{3, 7}));
    EXPECT_EQ(clips(ordered, 10), (Ranges{{0, 3}, {3, 7}, {7, 10}}));
}

TEST(Clips, ClipsPassOverPointsOutsideTheRecording) {
    EXPECT_EQ(clips({}, 10), (Ranges{{0, 10}}));
    EXPECT_EQ(clips({0, 4, 10, 12}, 10), (Ranges{{0, 4}, {4, 10}}));
    EXPECT_EQ(clips({6, 4, 8}, 10), (Ranges{{0, 6}, {6, 8}, {8, 10}}));  // 4 is out of order
}

TEST(Clips, RemoveMergesOverlappingAndTouching) {
    Ranges removed;
    remove(removed, 2, 4);
    remove(removed, 4, 6);
    EXPECT_EQ(removed, (Ranges{{2, 6}}));
    remove(removed, 1, 3);
    EXPECT_EQ(removed, (Ranges{{1, 6}}));
    remove(removed, 7, 8);
    EXPECT_EQ(removed, (Ranges{{1, 6}, {7, 8}}));
    remove(removed, 6 + 5e-10, 6.5);  // within 1e-9: touching
    EXPECT_EQ(removed, (Ranges{{1, 6.5}, {7, 8}}));
    remove(removed, 0.5, 9);           // swallows everything
    EXPECT_EQ(removed, (Ranges{{0.5, 9}}));
    remove(removed, std::nan(""), 2);
    EXPECT_EQ(removed, (Ranges{{0.5, 9}}));
}

TEST(Clips, RestoreShortensAndSplits) {
    struct Case { double a, b; Ranges left; } cases[] = {
        {3, 4, {{1, 3}, {4, 6}}},
        {0, 10, {}},
        {5, 9, {{1, 5}}},
        {0, 2, {{2, 6}}},
        {7, 9, {{1, 6}}},
        {std::nan(""), 4, {{1, 6}}},
    };
    // Each case starts again from one removed range, 1 … 6, since restore changes the vector it is
    // given.
    for (const auto& c : cases) {
        Ranges removed{{1, 6}};
        restore(removed, c.a, c.b);
        EXPECT_EQ(removed, c.left) << c.a << "–" << c.b;
    }
}

// The midpoint decides: 5 … 9 has its middle at 7, outside 2 … 6, though it overlaps. The empty
// spans show that a range includes its start and not its end.
TEST(Clips, RemovedByMidpoint) {
    Ranges removed{{2, 6}};
    EXPECT_TRUE(is_removed(removed, 3, 4));
    EXPECT_FALSE(is_removed(removed, 5, 9));
    EXPECT_TRUE(is_removed(removed, 2, 2));
    EXPECT_FALSE(is_removed(removed, 6, 6));
}

Project take(double duration) {
    Project p;
    p.duration = duration;
    return p;
}

TEST(Clips, ClippedCopyHidesTheRest) {
    Project p = take(10);
    auto c = p.clipped(2, 5);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->removed, (Ranges{{0, 2}, {5, 10}}));
    EXPECT_EQ(c->video_duration(), 3);

    // Bounds beyond the recording are pulled in to 0 and 10, so no range is added.
    c = p.clipped(-1, 20);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, p);

    EXPECT_FALSE(p.clipped(3, 3.4));
    EXPECT_FALSE(p.clipped(9.8, 12));  // only 0.2 s of output left
    c = p.clipped(std::nan(""), 5);  // counts from the start
    ASSERT_TRUE(c);
    EXPECT_EQ(c->removed, (Ranges{{5, 10}}));
    EXPECT_FALSE(take(0).clipped(0, 5));

    // Shown ranges (0, 4) and (6, 10) from a cut pause.
    Project paused = take(10);
    paused.blanks = quillora_core::blanks::BlankParams{};
    paused.cuts = {{4, 6}};
    paused.speed = 2;
    // Half of the 8 s shown makes 4 s of output. Output 1 … 3 is shown time 2 … 6, and 6 lies 2 s
    // into the second range, at 8.
    c = paused.clipped(1, 3);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->removed, (Ranges{{0, 2}, {8, 10}}));
    EXPECT_EQ(c->cuts, paused.cuts);

    paused.speed = 1;
    c = paused.clipped(0, 4);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->removed, (Ranges{{6, 10}}));  // the joint maps to the later range's start
}

}  // namespace

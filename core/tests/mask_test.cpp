#include <gtest/gtest.h>

#include "core/mask.h"

namespace {

using quillora_core::mask::Cover;
using quillora_core::mask::Mask;

TEST(Mask, RectangleIsClampedInsideTheRecording) {
    struct Case { float x, y, w, h, ex, ey, ew, eh; } cases[] = {
        {0.9f, 0.5f, 0.3f, 0.001f, 0.7f, 0.5f, 0.3f, 0.005f},
        {0.4f, 0.2f, 2.0f, 0.1f, 0.0f, 0.2f, 1.0f, 0.1f},   // too wide
        {-0.2f, 1.5f, 0.1f, 0.1f, 0.0f, 0.9f, 0.1f, 0.1f},  // outside on two sides
        {0.1f, 0.1f, -1.0f, 0.5f, 0.1f, 0.1f, 0.005f, 0.5f},
    };
    for (auto c : cases) {
        Mask m = Mask::create(c.x, c.y, c.w, c.h, Cover::Solid, 0, 3, 10);
        EXPECT_FLOAT_EQ(m.x, c.ex);
        EXPECT_FLOAT_EQ(m.y, c.ey);
        EXPECT_FLOAT_EQ(m.w, c.ew);
        EXPECT_FLOAT_EQ(m.h, c.eh);
        EXPECT_LE(m.x + m.w, 1.0f);
        EXPECT_LE(m.y + m.h, 1.0f);
    }
}

TEST(Mask, SpanIsClampedIntoTheRecording) {
    struct Case { double a, b, duration, start, end; } cases[] = {
        {9.95, 12, 10, 9.9, 10},
        {4, 4.02, 10, 4, 4.1},
        {-1, 2, 10, 0, 2},
        {5, 3, 10, 5, 5.1},
        {0.02, 3, 0.05, 0, 0.05},  // a recording shorter than 0.1 s
        {-4, -2, 0.05, 0, 0.05},
    };
    for (auto c : cases) {
        Mask m = Mask::create(0.1f, 0.1f, 0.2f, 0.2f, Cover::Blur, c.a, c.b, c.duration);
        EXPECT_DOUBLE_EQ(m.start, c.start) << c.a << "–" << c.b;
        EXPECT_DOUBLE_EQ(m.end, c.end) << c.a << "–" << c.b;
        EXPECT_EQ(m.cover, Cover::Blur);
    }
}

TEST(Mask, EachEditLeavesTheOtherHalf) {
    Mask m = Mask::create(0.1f, 0.2f, 0.3f, 0.4f, Cover::Blur, 1, 4, 10);
    Mask moved = m;
    moved.set_rect(0.5f, 0.5f, 0.1f, 0.1f);
    EXPECT_EQ(moved.start, m.start);
    EXPECT_EQ(moved.end, m.end);
    EXPECT_EQ(moved.cover, m.cover);
    EXPECT_EQ(moved.x, 0.5f);

    Mask retimed = m;
    retimed.set_bounds(6, 8, 10);
    EXPECT_EQ(retimed.x, m.x);
    EXPECT_EQ(retimed.y, m.y);
    EXPECT_EQ(retimed.w, m.w);
    EXPECT_EQ(retimed.h, m.h);
    EXPECT_EQ(retimed.cover, m.cover);
    EXPECT_EQ(retimed.start, 6);
    EXPECT_EQ(retimed.end, 8);
}

}  // namespace

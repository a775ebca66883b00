#include <gtest/gtest.h>

#include <cmath>

#include "core/camera.h"
#include "core/zoom.h"

namespace {

using namespace quillora_core::zoom;
using quillora_core::camera::Viewport;
using quillora_core::camera::viewport_at;
using quillora_core::events::Click;

TEST(Zoom, InsertKeepsZoomsApart) {
    struct Case { Zoom add; bool ok; size_t index; double end; } cases[] = {
        {{2.0, 4.0}, false, 0, 0},   // starts inside 1–3
        {{3.0, 6.0}, true, 1, 5.0},  // clipped to the next zoom's start
        {{4.8, 7.0}, false, 0, 0},   // would be 0.2 s long
        {{0.0, 0.9}, true, 0, 0.9},
        {{0.0, 2.0}, true, 0, 1.0},
        {{8.0, 9.0}, true, 2, 9.0},
        {{5.0, 9.0}, false, 0, 0},   // same start: goes after 5–8 and starts inside it
        {{9.0, 9.2}, false, 0, 0},
    };
    for (auto c : cases) {
        std::vector<Zoom> zooms{{1, 3}, {5, 8}};
        auto before = zooms;
        auto r = insert(zooms, c.add);
        EXPECT_EQ(r.ok, c.ok) << c.add.start << "–" << c.add.end;
        if (c.ok) {
            EXPECT_EQ(r.index, c.index);
            EXPECT_EQ(zooms[r.index].end, c.end);
            EXPECT_EQ(zooms.size(), 3u);
        } else {
            EXPECT_EQ(zooms, before);
        }
    }
}

TEST(Zoom, SetBoundsStaysInItsRoom) {
    struct Case { size_t i; double a, b, start, end; } cases[] = {
        {1, 2, 9, 3, 9},
        {0, 0.5, 6, 0.5, 5},
        {1, 9.9, 12, 9.7, 10},   // keeps 0.3 s at the recording's end
        {0, -2, 0.1, 0, 0.3},
        {0, 2, 1, 2, 2.3},       // an end before the start is pushed after it
    };
    for (auto c : cases) {
        std::vector<Zoom> zooms{{1, 3}, {5, 8}};
        set_bounds(zooms, c.i, c.a, c.b, 10);
        EXPECT_DOUBLE_EQ(zooms[c.i].start, c.start);
        EXPECT_DOUBLE_EQ(zooms[c.i].end, c.end);
    }
    // A room shorter than 0.3 s is filled.
    std::vector<Zoom> tight{{1, 2}, {2.1, 2.2}, {2.2, 3}};
    set_bounds(tight, 1, 0, 5, 10);
    EXPECT_EQ(tight[1].start, 2);
    EXPECT_EQ(tight[1].end, 2.2);
    set_bounds(tight, 7, 0, 5, 10);  // no such zoom: nothing happens
    EXPECT_EQ(tight.size(), 3u);
}

TEST(Zoom, AutoZoomSpansAndMerges) {
    ZoomParams params;
    auto zooms = auto_zoom({{0.3, 0.5f, 0.5f}}, params, 10);
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0].start, 0);
    EXPECT_DOUBLE_EQ(zooms[0].end, 1.8);

    zooms = auto_zoom({{9.9, 0.5f, 0.5f}}, params, 10);
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0].end, 10);

    // A click past the end makes no zoom of its own but still counts in the one it joins.
    zooms = auto_zoom({{9.0, 0.2f, 0.2f}, {11.0, 0.6f, 0.8f}}, params, 10);
    ASSERT_EQ(zooms.size(), 1u);
    EXPECT_EQ(zooms[0].end, 10);
    EXPECT_FLOAT_EQ(zooms[0].x, 0.4f);
    EXPECT_FLOAT_EQ(zooms[0].y, 0.5f);
    EXPECT_TRUE(auto_zoom({{11.0, 0.5f, 0.5f}}, params, 10).empty());
    EXPECT_TRUE(auto_zoom({}, params, 10).empty());

    // Right clicks count as well; the merge gap is inclusive.
    zooms = auto_zoom({{1.0, 0.1f, 0.1f, quillora_core::events::Button::Right}, {4.3, 0.5f, 0.5f}}, params, 10);
    EXPECT_EQ(zooms.size(), 1u);
}

void expect_view(Viewport v, float x, float y, float s, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.w, s, tol);
    EXPECT_NEAR(v.h, s, tol);
}

TEST(Camera, EasesInHoldsAndOut) {
    std::vector<Zoom> zooms{{2, 6, 2, 0.8f, 0.5f}};
    EXPECT_EQ(viewport_at(zooms, 1.9), (Viewport{0, 0, 1, 1}));
    EXPECT_EQ(viewport_at(zooms, 2.0), (Viewport{0, 0, 1, 1}));
    expect_view(viewport_at(zooms, 2.3), 0.3167f, 0.1667f, 0.6667f);
    for (double t : {2.6, 3.0, 4.0, 5.4}) EXPECT_EQ(viewport_at(zooms, t), (Viewport{0.5f, 0.25f, 0.5f, 0.5f})) << t;
    expect_view(viewport_at(zooms, 5.7), 0.3167f, 0.1667f, 0.6667f);
    EXPECT_EQ(viewport_at(zooms, 6.0), (Viewport{0, 0, 1, 1}));

    std::vector<Zoom> short_zoom{{0, 0.8, 3, 0.1f, 0.1f}};
    expect_view(viewport_at(short_zoom, 0.2), 0.05f, 0.05f, 0.5f, 1e-6f);
    expect_view(viewport_at(short_zoom, 0.4), 0, 0, 1.0f / 3, 1e-6f);
}

TEST(Camera, TouchingZoomsAndManyZooms) {
    std::vector<Zoom> zooms{{1, 3, 2, 0.5f, 0.5f}, {3, 5, 2, 0.5f, 0.5f}};
    EXPECT_EQ(viewport_at(zooms, 3.0), (Viewport{0, 0, 1, 1}));  // eased all the way out and in
    EXPECT_EQ(viewport_at(zooms, 2.0).w, 0.5f);
    EXPECT_EQ(viewport_at(zooms, 4.0).w, 0.5f);

    std::vector<Zoom> many;
    for (int i = 0; i < 100; ++i) many.push_back({i * 3.0, i * 3.0 + 2, 2, 0.5f, 0.5f});
    EXPECT_EQ(viewport_at(many, 151).w, 0.5f);
    EXPECT_EQ(viewport_at(many, 152.5).w, 1.0f);
    EXPECT_EQ(viewport_at(many, -1).w, 1.0f);
    EXPECT_EQ(viewport_at(many, 400).w, 1.0f);
}

TEST(Camera, BadStoredZoomsStayInsideTheFrame) {
    auto inside = [](Viewport v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.w) && v.w > 0 && v.w <= 1 &&
               v.x >= 0 && v.y >= 0 && v.x + v.w <= 1.0f + 1e-6f && v.y + v.h <= 1.0f + 1e-6f;
    };
    const float nanf = std::nanf("");
    std::vector<std::vector<Zoom>> lists = {
        {{2, 6, 0.5f, 0.9f, 0.1f}},         // scale below 1
        {{2, 6, nanf, 0.9f, 0.1f}},         // NaN scale
        {{2, 6, -3, 0.2f, 0.9f}},
        {{4, 4, 2, 0.5f, 0.5f}},            // end equal to start
        {{5, 3, 2, 0.5f, 0.5f}},            // end before start
        {{1, 6, 2, 0.9f, 0.9f}, {4, 4, 2, 0.5f, 0.5f}},  // a degenerate zoom does not hide the one before
    };
    for (const auto& zooms : lists)
        for (double t = 0; t <= 7; t += 0.05) ASSERT_TRUE(inside(viewport_at(zooms, t))) << t;
    EXPECT_EQ(viewport_at(lists[0], 4).w, 1.0f);
    EXPECT_EQ(viewport_at(lists[3], 4), (Viewport{0, 0, 1, 1}));
    EXPECT_EQ(viewport_at(lists[5], 4.5).w, 0.5f);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>

#include "core/cursor.h"

using namespace quillora_core;
using events::Click;
using events::CursorSample;

TEST(CursorSmooth, AveragesWithinTheWindowEndsIncluded) {
    std::vector<CursorSample> samples;
    for (int i = 0; i < 20; ++i) samples.push_back({i / 16.0, static_cast<float>(i * i) / 400.0f, static_cast<float>(i % 3) / 2});
    auto out = cursor::smooth(samples, 0.125);
    ASSERT_EQ(out.size(), samples.size());
    EXPECT_EQ(out.front(), samples.front());
    EXPECT_EQ(out.back(), samples.back());
    for (size_t i = 2; i + 2 < samples.size(); ++i) {
        double sx = 0, sy = 0;
        for (size_t j = i - 2; j <= i + 2; ++j) sx += samples[j].x, sy += samples[j].y;
        EXPECT_EQ(out[i].t, samples[i].t);
        EXPECT_FLOAT_EQ(out[i].x, static_cast<float>(sx / 5)) << i;
        EXPECT_FLOAT_EQ(out[i].y, static_cast<float>(sy / 5)) << i;
    }
    // Next to an end the window holds fewer samples: 0, 1, 2, 3 around sample 1.
    EXPECT_FLOAT_EQ(out[1].x, static_cast<float>((0.0 + 1 + 4 + 9) / 400 / 4));
}

TEST(CursorSmooth, LonelyOrShortInputsStayAsTheyAre) {
    std::vector<CursorSample> spread{{0, 0.1f, 0.2f}, {1, 0.5f, 0.6f}, {2, 0.9f, 0.1f}};
    EXPECT_EQ(cursor::smooth(spread, 0.08), spread);
    // No window, or one outside the contract, averages only samples of the same time.
    std::vector<CursorSample> same{{0, 0, 0}, {1, 0.2f, 0}, {1, 0.4f, 0}, {2, 1, 1}};
    for (double w : {0.0, -1.0, double(NAN)}) {
        auto out = cursor::smooth(same, w);
        EXPECT_FLOAT_EQ(out[1].x, 0.3f) << w;
        EXPECT_FLOAT_EQ(out[2].x, 0.3f) << w;
        EXPECT_EQ(out[3], same[3]);
    }
    EXPECT_TRUE(cursor::smooth({}, 0.1).empty());
    std::vector<CursorSample> two{{0, 0, 0}, {0.01, 1, 1}};
    EXPECT_EQ(cursor::smooth(two, 1.0), two);
}

TEST(CursorSmooth, PlacesAwayStayAndEachStretchInsideIsSmoothedOnItsOwn) {
    // In, away (just past the right edge, then far out), in again by the top.
    std::vector<CursorSample> before, away, after;
    for (int i = 0; i < 12; ++i) before.push_back({i / 16.0, 0.9f + i * 0.008f, 0.5f + (i % 2) * 0.01f});
    away = {{0.75, 1.01f, 0.6f}, {0.8125, 1.4f, 0.3f}, {0.875, 1.6f, -0.2f}};
    for (int i = 0; i < 12; ++i) after.push_back({0.9375 + i / 16.0, 0.5f, i * 0.02f});
    std::vector<CursorSample> all = before;
    all.insert(all.end(), away.begin(), away.end());
    all.insert(all.end(), after.begin(), after.end());

    auto out = cursor::smooth(all, 0.125);
    ASSERT_EQ(out.size(), all.size());
    auto part = [&](size_t from, size_t n) { return std::vector<CursorSample>(out.begin() + from, out.begin() + from + n); };
    EXPECT_EQ(part(0, before.size()), cursor::smooth(before, 0.125));
    EXPECT_EQ(part(before.size(), away.size()), away);
    EXPECT_EQ(part(before.size() + away.size(), after.size()), cursor::smooth(after, 0.125));
}

TEST(CursorPlace, NoneWhileAwayAndNoGlideAcrossTheEdge) {
    // In at 0 and 1, away at 2 and 3, in again at 4; x past the right edge while away.
    std::vector<CursorSample> s{{0, 0.2f, 0.5f}, {1, 0.4f, 0.5f}, {2, 1.01f, 0.5f}, {3, 1.01f, 0.5f}, {4, 0.9f, 0.7f}};
    struct Case { double t; bool shown; float x, y; } cases[] = {
        {-1, true, 0.2f, 0.5f},  // before the first sample, its place
        {0.5, true, 0.3f, 0.5f},  // between two places inside, linear
        {1.9, true, 0.4f, 0.5f},  // heading out: held where it was, not drawn toward the edge
        {2, false, 0, 0},
        {3.9, false, 0, 0},       // coming back: nothing until the pointer is back
        {4, true, 0.9f, 0.7f},
        {9, true, 0.9f, 0.7f},
    };
    for (auto c : cases) {
        auto p = cursor::place_at(s, c.t);
        ASSERT_EQ(p.has_value(), c.shown) << c.t;
        if (!c.shown) continue;
        EXPECT_FLOAT_EQ(p->x, c.x) << c.t;
        EXPECT_FLOAT_EQ(p->y, c.y) << c.t;
    }
    EXPECT_FALSE(cursor::place_at({}, 1));
    // Away from the start and to the end.
    std::vector<CursorSample> out{{0, -0.01f, 0.5f}, {1, 0.5f, 0.5f}, {2, 0.5f, 1.01f}};
    EXPECT_FALSE(cursor::place_at(out, 0.5));
    EXPECT_FALSE(cursor::place_at(out, 5));
    EXPECT_TRUE(cursor::place_at(out, 1.5));
}

TEST(CursorActivity, CountsMovesBeyondTheThresholdAndClicks) {
    struct Case { float x; bool counted; } cases[] = {{0.5019f, false}, {0.5021f, true}};
    for (auto c : cases) {
        auto times = cursor::activity({{0, 0.5f, 0.5f}, {1, c.x, 0.5f}}, {});
        EXPECT_EQ(times.size(), c.counted ? 2u : 1u) << c.x;
    }
    // Slow drift counts once it has added up; clicks join in time order.
    std::vector<CursorSample> drift;
    for (int i = 0; i <= 10; ++i) drift.push_back({i * 0.1, 0.5f + i * 0.0007f, 0.5f});
    auto times = cursor::activity(drift, {{0.55, 0, 0}, {-1, 0, 0}});
    std::vector<double> expected{-1, 0, 0.3, 0.55, 0.6, 0.9};
    ASSERT_EQ(times.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(times[i], expected[i]);
    // A pointer that never moves leaves only 0 and the clicks.
    EXPECT_EQ(cursor::activity({{0, 0.3f, 0.3f}, {5, 0.3f, 0.3f}}, {{2, 0, 0}}), (std::vector<double>{0, 2}));
}

TEST(CursorIdle, FadesOutAfterIdleAndBackInBeforeTheNextActivity) {
    std::vector<double> times{0, 10};
    struct Case { double t; float opacity; } cases[] = {
        {0, 1}, {1.5, 1}, {1.65, 0.5f}, {1.8, 0}, {5, 0}, {9.7, 0}, {9.85, 0.5f}, {10, 1}, {11.5, 1}, {12, 0},
    };
    for (auto c : cases) EXPECT_NEAR(cursor::idle_opacity(times, c.t), c.opacity, 1e-6) << c.t;
    // An empty list behaves like one holding only 0.
    for (double t : {0.0, 1.0, 1.65, 3.0}) EXPECT_EQ(cursor::idle_opacity({}, t), cursor::idle_opacity({0}, t)) << t;
    EXPECT_EQ(cursor::idle_opacity(times, NAN), 0.0f);
}

TEST(CursorClick, ShowsTheLatestClickWhileItsRingRuns) {
    std::vector<Click> clicks{{1.0, 0.1f, 0.1f}, {1.2, 0.2f, 0.2f}};
    struct Case { double t; bool shown; double progress; } cases[] = {
        {0.9, false, 0}, {1.0, true, 0}, {1.1, true, 0.2}, {1.3, true, 0.2}, {1.69, true, 0.98}, {1.7, false, 0}, {1.71, false, 0},
    };
    for (auto c : cases) {
        auto s = cursor::click_at(clicks, c.t);
        ASSERT_EQ(s.has_value(), c.shown) << c.t;
        if (c.shown) {
            EXPECT_NEAR(s->progress, c.progress, 1e-9) << c.t;
        }
    }
    EXPECT_FLOAT_EQ(cursor::click_at(clicks, 1.3)->click.x, 0.2f);
    EXPECT_FALSE(cursor::click_at({}, 1.0));
}

// The log of a pointer that stood far off, jumped to one place and rested there 1.5 s, moved on
// and rested 1.2 s at another, as the sampler keeps it (each rest's place logged again just
// before the move that ends it): the cursor the scene draws from it stands within 4 px of each
// place through each rest, in a 1920 × 1080 recording with the style's default smoothing.
TEST(CursorSmooth, ARestStandsWhereThePointerStood) {
    const double tick = 1.0 / 240;
    const CursorSample far{0, 0.05f, 0.05f}, first{1.0, 0.4f, 0.5f};
    std::vector<CursorSample> log{far, {1.0 - tick, far.x, far.y}, first, {2.5 - tick, first.x, first.y}};
    // A quick move of 0.15 s to the second place, then a slower one away after its rest.
    auto move = [&](double from, double seconds, float x0, float y0, float x1, float y1) {
        const int n = static_cast<int>(seconds / tick);
        for (int i = 1; i <= n; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(n);
            log.push_back({from + i * tick, x0 + (x1 - x0) * f, y0 + (y1 - y0) * f});
        }
        return log.back();
    };
    const CursorSample second = move(2.5, 0.15, first.x, first.y, 0.8f, 0.3f);
    log.push_back({second.t + 1.2 - tick, second.x, second.y});
    move(second.t + 1.2, 0.3, second.x, second.y, 0.2f, 0.9f);

    const auto smoothed = cursor::smooth(log, 0.08);
    struct Rest { const char* name; CursorSample place; double until; } rests[] = {
        {"the rest of 1.5 s", first, 2.5 - tick},
        {"the rest of 1.2 s", second, second.t + 1.2 - tick},
    };
    for (const auto& r : rests) {
        double worst = 0;
        for (double t = r.place.t; t <= r.until; t += 0.001) {
            auto p = cursor::place_at(smoothed, t);
            ASSERT_TRUE(p) << r.name;
            worst = std::max(worst, std::hypot((p->x - r.place.x) * 1920.0, (p->y - r.place.y) * 1080.0));
        }
        EXPECT_LE(worst, 4.0) << r.name << ": the cursor was this many pixels from where the pointer rested";
    }
    // A log without places logged twice is smoothed as it always was.
    std::vector<CursorSample> moving(log.begin() + 5, log.begin() + 30);
    auto alone = cursor::smooth(moving, 0.08);
    EXPECT_NE(alone, moving);
    EXPECT_EQ(alone.front(), moving.front());
    EXPECT_EQ(alone.back(), moving.back());
}

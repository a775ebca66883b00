/*
 * Checks the geometry a Scene computes: the output size, and for one size and time the card,
 * shadow, viewport, cursor and click ring. A test fills a Project through document, sets style,
 * zooms or removed ranges, pairs it with an EventLog and hands both to Scene::create before
 * calling output_size or frame. Log positions and viewports are fractions of the recording while
 * card, cursor and ring are in output pixels, so many expected numbers are a fraction times 1920
 * or 1080. When a test switches a style option it creates a new scene from the changed project.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/camera.h"
#include "render/scene.h"

using namespace quillora_render;
using quillora_core::camera::viewport_at;
using quillora_core::events::EventLog;
using quillora_core::project::Aspect;
using quillora_core::project::Project;

namespace {

// The other Project fields keep their defaults, so a test that depends on padding, smoothing or
// idle hiding sets that option itself.
Project document(uint32_t width, uint32_t height, double duration = 10) {
    Project p;
    p.width = width;
    p.height = height;
    p.duration = duration;
    return p;
}

// Turns the camera's own viewport type into the Rect that Frame::viewport holds, so that the two
// can be compared directly.
Rect rect(quillora_core::camera::Viewport v) { return {v.x, v.y, v.w, v.h}; }

// The pointer resting at one place for the whole take.
EventLog resting(float x, float y, double duration = 10) { return {{{0, x, y}, {duration, x, y}}, {}}; }

}  // namespace

TEST(SceneOutputSize, LongSideIsTheRequestedSizeAndSidesAreEven) {
    // The requested size goes to the longer side, the other follows from the aspect, and both end
    // up even and at least 2. For 2880x1800 at size 3 the sides are 3 and 1.875, which give 2 and
    // 2.
    struct Case { uint32_t w, h; Aspect aspect; uint32_t size, out_w, out_h; } cases[] = {
        {2880, 1800, Aspect::Source, 1920, 1920, 1200},
        {2880, 1800, Aspect::Landscape16x9, 1920, 1920, 1080},
        {2880, 1800, Aspect::Portrait9x16, 1920, 1080, 1920},
        {2880, 1800, Aspect::Square, 1920, 1920, 1920},
        {2880, 1800, Aspect::Source, 1, 2, 2},
        {2880, 1800, Aspect::Source, 3, 2, 2},
        {2880, 1800, Aspect::Source, 1001, 1000, 626},   // 625.625 rounds to 626
        {1000, 1500, Aspect::Source, 1081, 720, 1080},   // portrait: 720.67 → 721 → 720
        {2880, 1800, Aspect::Square, 4294967295u, 4294967294u, 4294967294u},  // saturates, no overflow
        {0, 0, Aspect::Source, 1920, 1920, 1920},        // a damaged size stays finite
    };
    for (auto c : cases) {
        Project p = document(c.w, c.h);
        p.style.aspect = c.aspect;
        // An empty event log is enough here, since the size depends on the project's dimensions
        // and aspect and on the requested size.
        auto [w, h] = Scene::create(p, {}).output_size(c.size);
        EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h << " at " << c.size;
        EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h << " at " << c.size;
    }
}

TEST(SceneFrame, CardSitsCentredInsideThePadding) {
    // Padding is a fraction of the output's shorter side, and the card is the largest rectangle of
    // the recording's shape within what is left. First row: 0.06 · 1080 = 64.8 leaves a height of
    // 950.4, a square recording gets that width too, and x is (1920 − 950.4) / 2 = 484.8. In the
    // last row the portrait card is 1080 · 1080 / 1920 = 607.5 wide.
    struct Case { uint32_t rw, rh, w, h; float padding; Rect card; } cases[] = {
        {1000, 1000, 1920, 1080, 0.06f, {484.8f, 64.8f, 950.4f, 950.4f}},
        {2880, 1800, 1920, 1200, 0.06f, {115.2f, 72, 1689.6f, 1056}},
        {1920, 1080, 1920, 1080, 0, {0, 0, 1920, 1080}},
        {1080, 1920, 1920, 1080, 0, {656.25f, 0, 607.5f, 1080}},
    };
    for (auto c : cases) {
        Project p = document(c.rw, c.rh);
        p.style.padding = c.padding;
        Frame f = Scene::create(p, {}).frame(c.w, c.h, 1.0);
        EXPECT_EQ(f.width, c.w);
        EXPECT_EQ(f.height, c.h);
        EXPECT_NEAR(f.content.x, c.card.x, 1e-3) << c.rw;
        EXPECT_NEAR(f.content.y, c.card.y, 1e-3) << c.rw;
        EXPECT_NEAR(f.content.w, c.card.w, 1e-3) << c.rw;
        EXPECT_NEAR(f.content.h, c.card.h, 1e-3) << c.rw;
        // With no zooms the camera shows the whole recording, whatever the card's size; padding
        // changes content and not the viewport.
        EXPECT_EQ(f.viewport, (Rect{0, 0, 1, 1}));
    }
}

TEST(SceneFrame, ShadowAndRadiusFollowTheShorterSide) {
    // A landscape output makes 1080 the shorter side, so a length derived from the width by
    // mistake would fail here.
    Project p = document(1920, 1080);
    p.style.shadow = true;
    p.style.radius = 0.015f;
    Frame f = Scene::create(p, {}).frame(1920, 1080, 0);
    // Stops the test when the shadow is absent, because the lines below dereference the optional.
    ASSERT_TRUE(f.shadow);
    EXPECT_FLOAT_EQ(f.shadow->dy, 0.012f * 1080);
    EXPECT_FLOAT_EQ(f.shadow->sigma, 0.02f * 1080);
    EXPECT_FLOAT_EQ(f.shadow->alpha, 0.45f);
    EXPECT_FLOAT_EQ(f.radius, 0.015f * 1080);
    p.style.shadow = false;
    EXPECT_FALSE(Scene::create(p, {}).frame(1920, 1080, 0).shadow);
}

TEST(SceneFrame, CursorGrowsWithTheZoomAndShowsOnlyInsideTheViewport) {
    Project p = document(1920, 1080);
    // Without padding the card fills the output, so a viewport fraction times 1920 or 1080 is
    // directly the expected pixel.
    p.style.padding = 0;
    p.style.cursor_scale = 1.5f;
    // The pointer never moves in these cases; idle hiding would otherwise remove the cursor for a
    // reason this test is not about.
    p.style.hide_idle_cursor = false;
    // Half the recording around its middle from 2 s to 8 s, held from 2.6 s: viewport (0.25, 0.25, 0.5, 0.5).
    p.zooms = {{2, 8, 2, 0.5f, 0.5f}};
    // At 5 s the viewport starts at 0.25 and spans 0.5, so a pointer at 0.75 maps to (0.75 − 0.25)
    // / 0.5 = 1, the bottom at 1080. The doubled zoom also doubles the height from 34.56 to 69.12.
    // A pointer on the edge still counts as inside.
    struct Case { float x, y; double t; bool shown; float height, cx, cy; } cases[] = {
        {0.5f, 0.5f, 1, true, 34.56f, 960, 540},
        {0.5f, 0.5f, 5, true, 69.12f, 960, 540},
        {0.25f, 0.75f, 5, true, 69.12f, 0, 1080},  // exactly on the viewport's edge
        {0.2f, 0.5f, 5, false, 0, 0, 0},           // outside the zoomed view
        {0.2f, 0.5f, 1, true, 34.56f, 384, 540},
        {1.2f, 0.5f, 1, false, 0, 0, 0},           // outside the recording
    };
    for (auto c : cases) {
        Frame f = Scene::create(p, resting(c.x, c.y)).frame(1920, 1080, c.t);
        ASSERT_EQ(f.cursor.has_value(), c.shown) << c.x << "," << c.y << " at " << c.t;
        // A hidden cursor has no geometry to compare, and the zeros in its row are placeholders.
        if (!c.shown) continue;
        EXPECT_NEAR(f.cursor->height, c.height, 1e-4);
        EXPECT_NEAR(f.cursor->x, c.cx, 1e-3);
        EXPECT_NEAR(f.cursor->y, c.cy, 1e-3);
        EXPECT_EQ(f.cursor->opacity, 1.0f);
    }
}

TEST(SceneFrame, IdleCursorFadesOnlyWhenAsked) {
    Project p = document(1920, 1080);
    // The pointer rests until 5 s, moves until 5.5 s and rests again, with one click at 0.2 s.
    // That gives two separate idle spells to probe.
    EventLog log{{{0, 0.5f, 0.5f}, {5, 0.5f, 0.5f}, {5.5, 0.6f, 0.5f}, {10, 0.6f, 0.5f}}, {{0.2, 0.5f, 0.5f}}};
    p.style.hide_idle_cursor = false;
    for (double t : {0.0, 3.0, 5.2, 9.0}) {
        Frame f = Scene::create(p, log).frame(1920, 1080, t);
        ASSERT_TRUE(f.cursor) << t;
        EXPECT_EQ(f.cursor->opacity, 1.0f) << t;
    }
    p.style.hide_idle_cursor = true;
    Scene scene = Scene::create(p, log);
    // 0.8 s after the click the cursor is still fully opaque.
    EXPECT_EQ(scene.frame(1920, 1080, 1.0).cursor->opacity, 1.0f);
    EXPECT_FALSE(scene.frame(1920, 1080, 2.2).cursor);  // 2 s after the click, long before the move
    // The move ended at 5.5 s, so this is again 2 s after the last activity.
    EXPECT_FALSE(scene.frame(1920, 1080, 7.5).cursor);
}

TEST(SceneFrame, RingGrowsAndFadesOverHalfASecondAfterAClick) {
    Project p = document(1920, 1080);
    p.style.padding = 0;
    p.style.cursor_scale = 1.5f;
    p.style.click_effect = true;
    // Smoothing is off so that the pointer stays where the log puts it.
    p.style.cursor_smoothing = 0;
    EventLog log = resting(0.5f, 0.5f);
    // The click is deliberately recorded away from the resting pointer, so the position checks
    // below can tell which of the two the ring follows.
    log.clicks = {{2.0, 0.1f, 0.1f}};
    Scene scene = Scene::create(p, log);
    const float h = 34.56f;
    Frame f = scene.frame(1920, 1080, 2.25);
    ASSERT_TRUE(f.ring);
    // 2.25 s is halfway through the ring's half second. The growth there is 0.875, which is 1 −
    // 0.5³, so the radius factor is 0.25 + 0.75 · 0.875 = 0.90625, while the opacity has fallen
    // linearly to 0.5.
    EXPECT_FLOAT_EQ(f.ring->radius, f.cursor->height * 1.1f * (0.25f + 0.75f * 0.875f));
    EXPECT_NEAR(f.ring->radius, h * 1.1f * 0.90625f, 1e-4);
    EXPECT_FLOAT_EQ(f.ring->opacity, 0.5f);
    // The ring sits at the smoothed pointer, not at the click's own recorded position.
    EXPECT_NEAR(f.ring->x, 960, 1e-3);
    EXPECT_NEAR(f.ring->y, 540, 1e-3);
    // The end is exclusive: exactly half a second after the click the ring is gone.
    EXPECT_FALSE(scene.frame(1920, 1080, 2.5).ring);

    p.style.click_effect = false;
    EXPECT_FALSE(Scene::create(p, log).frame(1920, 1080, 2.25).ring);
}

TEST(SceneFrame, EmptyPointerLogStillShowsRingsAtTheClicks) {
    Project p = document(1920, 1080);
    p.style.padding = 0;
    p.style.click_effect = true;
    p.style.cursor_scale = 1.5f;
    p.zooms = {{4, 8, 2, 0.5f, 0.5f}};
    EventLog log{{}, {{5.0, 0.3f, 0.25f}, {1.0, 0.25f, 0.75f}}};  // out of order: the scene sorts them
    Scene scene = Scene::create(p, log);
    // Asked at the very moment of the earlier click, the ring is at its start: a quarter of its
    // full radius and fully opaque. With no pointer to follow it takes the click's place, 0.25 ·
    // 1920 = 480 and 0.75 · 1080 = 810.
    Frame f = scene.frame(1920, 1080, 1.0);
    EXPECT_FALSE(f.cursor);
    ASSERT_TRUE(f.ring);
    EXPECT_NEAR(f.ring->x, 480, 1e-3);
    EXPECT_NEAR(f.ring->y, 810, 1e-3);
    EXPECT_NEAR(f.ring->radius, 34.56f * 1.1f * 0.25f, 1e-4);  // h is computed without a cursor
    EXPECT_FLOAT_EQ(f.ring->opacity, 1);
    // During the zoom the click at 0.3 lies left of the viewport (0.25 … 0.75 only at its edge).
    Frame zoomed = scene.frame(1920, 1080, 5.0);
    ASSERT_TRUE(zoomed.ring);
    // The click's x lands at (0.3 − 0.25) / 0.5 = 0.1 of the width, 192 pixels, and its y of 0.25
    // on the top edge.
    EXPECT_NEAR(zoomed.ring->x, 1920 * 0.1f, 1e-2);
    EXPECT_NEAR(zoomed.ring->y, 0, 1e-3);
    EXPECT_FALSE(scene.frame(1920, 1080, 5.5).ring);
}

TEST(SceneFrame, CameraGlidesAcrossARemovedStretch) {
    Project p = document(1920, 1080);
    p.style.hide_idle_cursor = false;
    p.zooms = {{1, 6, 2, 0.8f, 0.5f}};
    p.removed = {{3, 5.5}};
    // The pointer jumps from 0.9 to 0.6 within the removed stretch, so the cursor shows which side
    // of the cut a frame took it from.
    EventLog log{{{0, 0.9f, 0.5f}, {3, 0.9f, 0.5f}, {5.5, 0.6f, 0.5f}, {10, 0.6f, 0.5f}}, {}};
    p.style.cursor_smoothing = 0;
    Scene scene = Scene::create(p, log);
    ASSERT_EQ(scene.transitions.size(), 1u);
    const double a = 3, b = 5.5;
    // The camera just before the cut is the glide's starting point, hence the tiny step back from
    // 3 s.
    const Rect before = rect(viewport_at(p.zooms, a - 0.000001));
    // If both sides of the cut had the same viewport, the checks below would pass without any
    // glide.
    ASSERT_NE(before, rect(viewport_at(p.zooms, b)));

    Frame at_b = scene.frame(1920, 1080, b);
    EXPECT_EQ(at_b.viewport, before);
    ASSERT_TRUE(at_b.cursor);
    Frame held = scene.frame(1920, 1080, 2.9);
    EXPECT_NEAR(at_b.cursor->x, held.cursor->x, 1e-3);  // the pointer before the stretch, not after

    Frame mid = scene.frame(1920, 1080, b + 0.15);
    const Rect now = rect(viewport_at(p.zooms, b + 0.15));
    EXPECT_NEAR(mid.viewport.w, before.w + (now.w - before.w) * 0.5f, 1e-6);  // smootherstep(0.5) = 0.5

    // The glide lasts 0.3 s; at its end, and before the cut, the camera is exactly what the zooms
    // alone give.
    EXPECT_EQ(scene.frame(1920, 1080, b + 0.3).viewport, rect(viewport_at(p.zooms, b + 0.3)));
    EXPECT_EQ(scene.frame(1920, 1080, 2.0).viewport, rect(viewport_at(p.zooms, 2.0)));
    // Inside the hidden stretch the camera is its own.
    EXPECT_EQ(scene.frame(1920, 1080, 4.0).viewport, rect(viewport_at(p.zooms, 4.0)));
}

TEST(SceneFrame, ShortShownRangeTakesTheFirstMatchingTransition) {
    Project p = document(1920, 1080);
    // Two adjoining zooms with different centres and factors give the two glides different
    // starting viewports.
    p.zooms = {{0, 2, 3, 0.1f, 0.1f}, {2, 10, 1.5f, 0.9f, 0.9f}};
    p.removed = {{1, 3}, {3.1, 3.15}};  // shown 3 … 3.1, shorter than the glide
    Scene scene = Scene::create(p, {});
    ASSERT_EQ(scene.transitions.size(), 2u);
    // At 3.2 both glides (resuming at 3 and at 3.15) hold t; the first one, from just before 1 s, wins.
    const Rect from = rect(viewport_at(p.zooms, 1 - 0.000001));
    const Rect to = rect(viewport_at(p.zooms, 3.2));
    // u is 0.2 / 0.3, about 0.667, which makes g about 0.79: most of the way from the old view to
    // the current one.
    const double u = (3.2 - 3) / 0.3;
    const float g = static_cast<float>(u * u * u * (u * (6 * u - 15) + 10));
    Rect v = scene.frame(1920, 1080, 3.2).viewport;
    EXPECT_FLOAT_EQ(v.x, from.x + (to.x - from.x) * g);
    EXPECT_FLOAT_EQ(v.w, from.w + (to.w - from.w) * g);
}

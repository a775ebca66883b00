#include "render/compose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "render/masks.h"
#include "render/tests/pixels.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using namespace quillora_render;
using namespace quillora_render::compose;
namespace project = quillora_core::project;

using namespace quillora_render::pixels;

struct Look {
    project::Background background = project::Color{"#f80"};
    float padding = 0.1f;
    float radius = 0;
    bool shadow = false;
};

Scene scene_of(uint32_t rec_w, uint32_t rec_h, Look look) {
    project::Project p;
    p.width = rec_w;
    p.height = rec_h;
    p.duration = 10;
    p.style.background = look.background;
    p.style.padding = look.padding;
    p.style.radius = look.radius;
    p.style.shadow = look.shadow;
    return Scene::create(std::move(p), {});
}

bool near(Px a, Px b, int tolerance) {
    for (int ch = 0; ch < 4; ++ch)
        if (std::abs(a[ch] - b[ch]) > tolerance) return false;
    return true;
}

struct Drawn {
    Compositor compositor;
    Frame frame;
    Pixmap out;
};

// Prepares for the scene's own output size and draws the frame at time 0, touched by `edit`.
template <class Edit>
Drawn compose(const Scene& scene, uint32_t w, uint32_t h, const Pixmap& source, Edit edit) {
    auto c = Compositor::with_image(scene, w, h, std::nullopt);
    EXPECT_TRUE(c.has_value()) << c.error().text;
    Drawn d{*c, scene.frame(w, h, 0), {}};
    edit(d.frame);
    d.compositor.draw(d.frame, view(source), d.out);
    return d;
}
Drawn compose(const Scene& scene, uint32_t w, uint32_t h, const Pixmap& source) {
    return compose(scene, w, h, source, [](Frame&) {});
}

TEST(Compose, ColourBackgroundFillsEverythingOutsideTheCard) {
    auto scene = scene_of(64, 40, {});
    auto d = compose(scene, 64, 40, filled(64, 40, {10, 20, 30, 255}));
    ASSERT_EQ(d.out.rgba.size(), 64u * 40 * 4);
    auto b = d.compositor.bounds;
    ASSERT_LT(b.x0, b.x1);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            bool outside = int(x) < b.x0 || int(x) >= b.x1 || int(y) < b.y0 || int(y) >= b.y1;
            if (outside) {
                ASSERT_EQ(at(d.out, x, y), (Px{255, 136, 0, 255})) << x << "," << y;
            }
        }
}

TEST(Compose, GradientRunsFromTheFirstColourAtTheTopToTheSecondAtTheBottom) {
    auto scene = scene_of(64, 40, {.background = project::Gradient{"#ff0000", "#0000ff"}, .padding = 0.2f});
    auto d = compose(scene, 64, 80, filled(64, 40, {0, 255, 0, 255}));
    for (uint32_t x = 0; x < 64; ++x) {
        EXPECT_TRUE(near(at(d.out, x, 0), {255, 0, 0, 255}, 3)) << x;
        EXPECT_TRUE(near(at(d.out, x, 79), {0, 0, 255, 255}, 3)) << x;
    }
    EXPECT_TRUE(near(at(d.out, 0, 40), {128, 0, 127, 255}, 3));
}

TEST(Compose, WholeViewportShowsTheSourcePixelForPixel) {
    // Padding 0 and the source at the output's size: the card is the frame and every pixel,
    // channel order included, comes through unchanged.
    auto scene = scene_of(40, 24, {.padding = 0});
    Pixmap source = filled(40, 24, {0, 0, 0, 255});
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 40; ++x) put(source, x, y, {int(x * 6), int(y * 10), int(255 - x * 3), 255});
    auto d = compose(scene, 40, 24, source);
    EXPECT_EQ(d.out.rgba, source.rgba);
}

TEST(Compose, CardCentreShowsTheSourceCentre) {
    auto scene = scene_of(200, 100, {.padding = 0.1f, .radius = 0.05f});
    Pixmap source = filled(200, 100, {30, 60, 90, 255});
    for (uint32_t y = 45; y < 55; ++y)
        for (uint32_t x = 95; x < 105; ++x) put(source, x, y, {200, 150, 100, 255});
    auto d = compose(scene, 120, 60, source);
    EXPECT_EQ(at(d.out, 60, 30), (Px{200, 150, 100, 255}));
    EXPECT_EQ(at(d.out, 30, 30), (Px{30, 60, 90, 255}));
}

TEST(Compose, ZoomedViewportShowsOnlyItsPart) {
    // Left half red, right half blue; the viewport is the right half's top.
    auto scene = scene_of(100, 100, {.padding = 0});
    Pixmap source = filled(100, 100, {255, 0, 0, 255});
    for (uint32_t y = 0; y < 100; ++y)
        for (uint32_t x = 50; x < 100; ++x) put(source, x, y, {0, 0, 255, 255});
    auto d = compose(scene, 50, 50, source, [](Frame& f) { f.viewport = {0.5f, 0, 0.5f, 0.5f}; });
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 50; ++x) ASSERT_EQ(at(d.out, x, y), (Px{0, 0, 255, 255})) << x << "," << y;
}

TEST(Compose, NoDarkFringeAlongTheCardWithoutZoom) {
    // The source is smaller than the card, so the card's first pixels sample the recording's
    // outer half-pixel; that must not blend with anything outside the recording.
    auto scene = scene_of(40, 40, {.background = project::Color{"#ffffff"}, .padding = 0.1f});
    auto d = compose(scene, 100, 100, filled(40, 40, {200, 100, 50, 255}));
    ASSERT_EQ(d.compositor.bounds.x0, 10);
    ASSERT_EQ(d.compositor.bounds.x1, 90);
    for (uint32_t i = 10; i < 90; ++i) {
        EXPECT_EQ(at(d.out, i, 10), (Px{200, 100, 50, 255})) << i;
        EXPECT_EQ(at(d.out, i, 89), (Px{200, 100, 50, 255})) << i;
        EXPECT_EQ(at(d.out, 10, i), (Px{200, 100, 50, 255})) << i;
        EXPECT_EQ(at(d.out, 89, i), (Px{200, 100, 50, 255})) << i;
    }
}

TEST(Compose, RoundedCornersShowTheBackground) {
    // Card 80 × 80 at (10, 10) with radius 20: the corner pixel lies outside the arc.
    auto scene = scene_of(40, 40, {.background = project::Color{"#00ff00"}, .padding = 0.1f, .radius = 0.2f});
    auto d = compose(scene, 100, 100, filled(40, 40, {200, 100, 50, 255}));
    for (auto [x, y] : {std::pair{10u, 10u}, {89u, 10u}, {10u, 89u}, {89u, 89u}, {12u, 12u}})
        EXPECT_EQ(at(d.out, x, y), (Px{0, 255, 0, 255})) << x << "," << y;
    EXPECT_EQ(at(d.out, 50, 10), (Px{200, 100, 50, 255}));
    EXPECT_EQ(at(d.out, 20, 20), (Px{200, 100, 50, 255}));
}

TEST(Compose, RadiusLargerThanHalfTheCardMakesACircle) {
    auto round = scene_of(40, 40, {.background = project::Color{"#00ff00"}, .padding = 0.1f, .radius = 5});
    auto d = compose(round, 100, 100, filled(40, 40, {200, 100, 50, 255}));
    // Clamped to 40, a circle about (50, 50): (20, 20) is outside it, though inside any smaller
    // rounding; the middles of the sides are inside.
    EXPECT_EQ(at(d.out, 20, 20), (Px{0, 255, 0, 255}));
    EXPECT_EQ(at(d.out, 50, 11), (Px{200, 100, 50, 255}));
    EXPECT_EQ(at(d.out, 11, 50), (Px{200, 100, 50, 255}));
}

TEST(Compose, ShadowDarkensBelowTheCardOnly) {
    Look look{.background = project::Color{"#c0c0c0"}, .padding = 0.2f};
    auto plain = compose(scene_of(40, 40, look), 200, 200, filled(40, 40, {200, 100, 50, 255}));
    look.shadow = true;
    auto shaded = compose(scene_of(40, 40, look), 200, 200, filled(40, 40, {200, 100, 50, 255}));
    // The card spans 40..160; dy 2.4, sigma 4.
    Px below_plain = at(plain.out, 100, 162), below_shaded = at(shaded.out, 100, 162);
    for (int ch = 0; ch < 3; ++ch) EXPECT_LT(below_shaded[ch], below_plain[ch] - 10) << ch;
    EXPECT_EQ(below_shaded[3], 255);
    for (auto [x, y] : {std::pair{0u, 0u}, {199u, 0u}, {0u, 199u}, {199u, 199u}})
        EXPECT_TRUE(near(at(shaded.out, x, y), at(plain.out, x, y), 1)) << x << "," << y;
    // Under the card the recording covers the shadow.
    EXPECT_EQ(at(shaded.out, 100, 100), at(plain.out, 100, 100));
}

TEST(Compose, TinyShadowStillBlursByAPixel) {
    // A 16-pixel frame: sigma 0.32 rounds to 0 but blurs with radius 1, three passes spreading the
    // shadow 3 pixels past the card (8 × 8 at 4, moved down by 0.19).
    Look look{.background = project::Color{"#c0c0c0"}, .padding = 0.25f};
    auto plain = compose(scene_of(16, 16, look), 16, 16, filled(16, 16, {0, 0, 0, 255}));
    look.shadow = true;
    auto shaded = compose(scene_of(16, 16, look), 16, 16, filled(16, 16, {0, 0, 0, 255}));
    for (auto [x, y] : {std::pair{8u, 13u}, {8u, 14u}, {2u, 8u}, {13u, 8u}})
        EXPECT_LT(at(shaded.out, x, y)[0], at(plain.out, x, y)[0]) << x << "," << y;
    EXPECT_EQ(at(shaded.out, 0, 0), at(plain.out, 0, 0));
}

TEST(Compose, PictureBackgroundCoversTheFrameCentred) {
    // Pictures red left of a column and blue from it on. Scaled to cover and centred, the column
    // lands at `lands`; the picture's own edges reach the frame's edges without darkening.
    struct Case {
        uint32_t pw, ph, column, w, h, lands;
    } cases[] = {
        {100, 50, 25, 192, 108, 42},  // scale 2.16 (the larger of 1.92 and 2.16), moved left by 12
        {400, 200, 100, 96, 54, 21},  // scale 0.27, shrunk by halving first, moved left by 6
    };
    auto scene = scene_of(20, 20, {.background = project::Image{"background.png"}, .padding = 0.45f});
    for (auto c : cases) {
        Pixmap picture = filled(c.pw, c.ph, {255, 0, 0, 255});
        for (uint32_t y = 0; y < c.ph; ++y)
            for (uint32_t x = c.column; x < c.pw; ++x) put(picture, x, y, {0, 0, 255, 255});
        auto compositor = Compositor::with_image(scene, c.w, c.h, picture);
        ASSERT_TRUE(compositor.has_value()) << compositor.error().text;
        Pixmap out;
        compositor->draw(scene.frame(c.w, c.h, 0), view(filled(20, 20, {0, 0, 0, 255})), out);
        for (uint32_t y : {0u, c.h - 1}) {
            EXPECT_EQ(at(out, 0, y), (Px{255, 0, 0, 255})) << c.pw << " " << y;
            EXPECT_EQ(at(out, c.lands - 2, y), (Px{255, 0, 0, 255})) << c.pw << " " << y;
            EXPECT_EQ(at(out, c.lands + 2, y), (Px{0, 0, 255, 255})) << c.pw << " " << y;
            EXPECT_EQ(at(out, c.w - 1, y), (Px{0, 0, 255, 255})) << c.pw << " " << y;
        }
    }
}

TEST(Compose, PictureBackgroundShowsTheDarkColourWhereTransparentOrMissing) {
    auto scene = scene_of(20, 20, {.background = project::Image{"background.png"}, .padding = 0.4f});
    for (std::optional<Pixmap> picture : {std::optional<Pixmap>{}, std::optional{filled(8, 8, {0, 0, 0, 0})}}) {
        auto c = Compositor::with_image(scene, 40, 40, picture);
        ASSERT_TRUE(c.has_value()) << c.error().text;
        Pixmap out;
        c->draw(scene.frame(40, 40, 0), view(filled(20, 20, {0, 0, 0, 255})), out);
        EXPECT_EQ(at(out, 0, 0), (Px{24, 24, 27, 255}));
    }
}

TEST(Compose, CursorAtItsUnitSize) {
    auto scene = scene_of(100, 100, {.background = project::Color{"#808080"}, .padding = 0});
    auto d = compose(scene, 100, 100, filled(100, 100, {128, 128, 128, 255}),
                     [](Frame& f) { f.cursor = Cursor{40, 30, 28, 1}; });
    EXPECT_EQ(at(d.out, 43, 38), (Px{0, 0, 0, 255}));
    Px tip = at(d.out, 41, 31);
    for (int ch = 0; ch < 3; ++ch) EXPECT_GT(tip[ch], 170) << ch;
    EXPECT_EQ(at(d.out, 39, 29), (Px{128, 128, 128, 255}));  // outside the stroke
    EXPECT_EQ(at(d.out, 60, 60), (Px{128, 128, 128, 255}));  // beyond the arrow
}

TEST(Compose, CursorScalesAndFades) {
    auto scene = scene_of(100, 100, {.padding = 0});
    auto source = filled(100, 100, {200, 200, 200, 255});
    auto big = compose(scene, 100, 100, source, [](Frame& f) { f.cursor = Cursor{10, 10, 56, 1}; });
    EXPECT_EQ(at(big.out, 16, 26), (Px{0, 0, 0, 255}));  // (3, 8) units in, doubled
    auto faint = compose(scene, 100, 100, source, [](Frame& f) { f.cursor = Cursor{40, 30, 28, 0.5f}; });
    EXPECT_TRUE(near(at(faint.out, 43, 38), {100, 100, 100, 255}, 1));
    // An opacity that is not a number draws opaque.
    auto broken = compose(scene, 100, 100, source, [](Frame& f) { f.cursor = Cursor{40, 30, 28, NAN}; });
    EXPECT_EQ(at(broken.out, 43, 38), (Px{0, 0, 0, 255}));
}

TEST(Compose, RingStrokesDarkThreeWideUnderLightOneWide) {
    auto scene = scene_of(60, 60, {.padding = 0});
    auto grey = filled(60, 60, {128, 128, 128, 255});
    auto d = compose(scene, 60, 60, grey, [](Frame& f) { f.ring = Ring{30.5f, 30.5f, 5, 1}; });
    // Along the row through the centre, pixel x + k lies k from it: the light stroke covers 4.5
    // to 5.5, the dark one 3.5 to 6.5.
    auto lum = [&](int k) { return at(d.out, 30 + k, 30)[1]; };
    EXPECT_NEAR(lum(3), 128, 2);
    EXPECT_LT(lum(4), 100);
    EXPECT_GT(lum(5), 220);
    EXPECT_LT(lum(6), 100);
    EXPECT_NEAR(lum(7), 128, 2);
    EXPECT_EQ(at(d.out, 30, 30), (Px{128, 128, 128, 255}));
}

TEST(Compose, TinyRingIsDrawnAtHalfAPixel) {
    auto scene = scene_of(20, 20, {.padding = 0});
    auto grey = filled(20, 20, {128, 128, 128, 255});
    auto ring = [&](float r) {
        return compose(scene, 20, 20, grey, [r](Frame& f) { f.ring = Ring{10, 10, r, 1}; }).out.rgba;
    };
    EXPECT_EQ(ring(0.2f), ring(0.5f));
    EXPECT_NE(ring(0.2f), compose(scene, 20, 20, grey).out.rgba);
}

TEST(Compose, PreparationErrors) {
    auto good = scene_of(64, 40, {});
    auto empty = scene_of(0, 0, {});
    struct Case {
        const Scene& scene;
        uint32_t w, h;
        const char* text;
    } cases[] = {
        {good, 0, 40, "The video size is not one a frame can be drawn at"},
        {good, 64, 0, "The video size is not one a frame can be drawn at"},
        {good, 40000, 40, "The video size is not one a frame can be drawn at"},
        {empty, 64, 40, "The recording has no size"},
    };
    for (const auto& c : cases) {
        auto r = Compositor::with_image(c.scene, c.w, c.h, std::nullopt);
        ASSERT_FALSE(r.has_value()) << c.w << "x" << c.h;
        EXPECT_EQ(r.error().text, c.text);
    }
    auto picture = scene_of(64, 40, {.background = project::Image{"x.png"}});
    Pixmap torn{10, 10, std::vector<uint8_t>(12)};
    auto r = Compositor::with_image(picture, 64, 40, torn);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "The picture can't be drawn");
    // A picture made without load_image is held to the same 16384-pixel bound.
    for (auto [pw, ph] : {std::pair{16385u, 1u}, {1u, 16385u}}) {
        r = Compositor::with_image(picture, 64, 40, filled(pw, ph, {1, 2, 3, 255}));
        ASSERT_FALSE(r.has_value()) << pw << "x" << ph;
        EXPECT_EQ(r.error().text, "The picture can't be drawn");
    }
    EXPECT_TRUE(Compositor::with_image(picture, 64, 40, filled(16384, 1, {1, 2, 3, 255})).has_value());
}

TEST(Compose, DrawingIsSafeWithOddBuffers) {
    auto scene = scene_of(64, 40, {});
    auto c = Compositor::with_image(scene, 64, 40, std::nullopt);
    ASSERT_TRUE(c.has_value());
    auto frame = scene.frame(64, 40, 0);
    Pixmap out;  // empty: made the compositor's size
    Pixmap torn{64, 40, std::vector<uint8_t>(100, 7)};
    c->draw(frame, view(torn), out);
    ASSERT_EQ(out.width, 64u);
    ASSERT_EQ(out.rgba.size(), 64u * 40 * 4);
    EXPECT_EQ(out.rgba, c->base);  // no source drawn
    frame.viewport.w = 0;
    c->draw(frame, view(filled(64, 40, {1, 2, 3, 255})), out);
    EXPECT_EQ(out.rgba, c->base);
}

// A made-up screen: a window with lines of text, a blue button and a block of coloured figures.
Pixmap screen(uint32_t w, uint32_t h) {
    Pixmap p = filled(w, h, {236, 238, 242, 255});
    auto box = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Px c) {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) put(p, x, y, c);
    };
    box(0, 0, w, 50, {250, 250, 250, 255});
    box(300, 200, 2500, 1600, {255, 255, 255, 255});
    box(300, 200, 2500, 280, {220, 222, 228, 255});
    for (uint32_t y = 340, i = 0; y < 1500; y += 50, ++i) box(380, y, 900 + (i * 397) % 800, y + 18, {60, 60, 70, 255});
    box(1050, 800, 1400, 900, {37, 99, 235, 255});
    for (uint32_t y = 560, i = 0; y < 700; y += 28, ++i)
        box(1750, y, 2250, y + 18, {int(40 * i % 255), int(200 - 30 * i), int(90 + 30 * i), 255});
    return p;
}

TEST(Compose, WholeFrameWithEveryPartDrawn) {
    // The default look in 16:9 during a zoom, a click 0.1 s ago on the button and a blurred area.
    project::Project p;
    p.width = 2880;
    p.height = 1800;
    p.duration = 10;
    p.style.aspect = project::Aspect::Landscape16x9;
    p.zooms = {{2, 8, 1.8f, 0.4f, 0.45f}};
    p.masks = {{.start = 0, .end = 10, .x = 0.6f, .y = 0.3f, .w = 0.2f, .h = 0.1f,
                .cover = quillora_core::mask::Cover::Blur}};
    quillora_core::events::EventLog log{{{0, 0.42f, 0.47f}, {10, 0.42f, 0.47f}}, {{4.9, 0.42f, 0.47f}}};
    Scene scene = Scene::create(p, log);
    auto [w, h] = scene.output_size(1920);
    ASSERT_EQ(w, 1920u);
    ASSERT_EQ(h, 1080u);
    auto c = Compositor::with_image(scene, w, h, std::nullopt);
    ASSERT_TRUE(c.has_value()) << c.error().text;
    const Frame f = scene.frame(w, h, 5.0);
    ASSERT_TRUE(f.cursor);
    ASSERT_TRUE(f.ring);
    ASSERT_TRUE(f.shadow);
    Pixmap source = screen(2880, 1800), out;
    ASSERT_TRUE(quillora_render::masks::paint(source.rgba, source.width, source.height, p.masks, 5.0).has_value());
    c->draw(f, view(source), out);

    // Far corners: the gradient's two colours, untouched by the shadow.
    EXPECT_TRUE(near(at(out, 0, 0), {79, 70, 229, 255}, 3));
    EXPECT_TRUE(near(at(out, 1919, 1079), {219, 39, 119, 255}, 3));
    // The shadow below the card, against the same row far to the side.
    const uint32_t below = uint32_t(f.content.y + f.content.h) + 8;
    for (int ch = 0; ch < 3; ++ch) EXPECT_LT(at(out, 960, below)[ch] + 5, at(out, 0, below)[ch]) << ch;
    // The rounded top-left corner shows the background, not the light screen.
    EXPECT_LT(at(out, uint32_t(f.content.x) + 1, uint32_t(f.content.y) + 1)[0], 150);
    // The ring's light stroke left of the click, the cursor's black body right of its tip.
    Px ring = at(out, uint32_t(f.ring->x - f.ring->radius), uint32_t(f.ring->y));
    for (int ch = 0; ch < 3; ++ch) EXPECT_GT(ring[ch], 150) << ch;
    const float s = f.cursor->height / 28;
    EXPECT_EQ(at(out, uint32_t(f.cursor->x + 3 * s), uint32_t(f.cursor->y + 8 * s)), (Px{0, 0, 0, 255}));

    // Set QUILLORA_FRAME_PNG to a file path to look at the frame.
    if (const char* path = std::getenv("QUILLORA_FRAME_PNG"))
        EXPECT_TRUE(stbi_write_png(path, int(w), int(h), 4, out.rgba.data(), int(w) * 4)) << path;
}

}  // namespace

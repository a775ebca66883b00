// The window icon: the embedded picture scaled to 64 × 64 with the Lanczos filter.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/window/picture.h"
#include "app/window/start.h"

using namespace quillora;

namespace {
picture::Rgba flat(uint32_t w, uint32_t h, std::array<uint8_t, 4> colour) {
    picture::Rgba p{w, h, {}};
    for (size_t i = 0; i < size_t{w} * h; ++i) p.pixels.insert(p.pixels.end(), colour.begin(), colour.end());
    return p;
}
}  // namespace

TEST(WindowIcon, EmbeddedPictureBecomes64By64) {
    auto icon = window_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 64u);
    EXPECT_EQ(icon->height, 64u);
    EXPECT_EQ(icon->rgba.size(), 64u * 64u * 4u);
    // The corner lies outside the rounded square; the middle is the red dot.
    EXPECT_EQ(icon->rgba[3], 0);
    size_t mid = (32 * 64 + 32) * 4;
    EXPECT_GT(icon->rgba[mid], 200);
    EXPECT_LT(icon->rgba[mid + 1], 110);
    EXPECT_EQ(icon->rgba[mid + 3], 255);
}

TEST(WindowIcon, DamagedPictureGivesNone) {
    auto png = picture::encode_png(flat(16, 16, {10, 20, 30, 255}));
    ASSERT_TRUE(png);
    EXPECT_TRUE(window_icon(*png));
    auto cut = *png;
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(window_icon(cut));
    std::vector<uint8_t> noise(400, 0x5a);
    EXPECT_FALSE(window_icon(noise));
    EXPECT_FALSE(window_icon({}));
}

TEST(Lanczos, FlatStaysFlatAndEdgesRing) {
    auto scaled = picture::resize_lanczos3(flat(1024, 1024, {40, 120, 200, 255}), 64, 64);
    for (size_t i = 0; i < scaled.pixels.size(); i += 4) {
        ASSERT_EQ(scaled.pixels[i], 40);
        ASSERT_EQ(scaled.pixels[i + 1], 120);
        ASSERT_EQ(scaled.pixels[i + 2], 200);
        ASSERT_EQ(scaled.pixels[i + 3], 255);
    }
    // Left half grey 64, right half grey 192: the negative lobes overshoot on both sides.
    picture::Rgba edge{1024, 1024, {}};
    for (uint32_t y = 0; y < 1024; ++y)
        for (uint32_t x = 0; x < 1024; ++x) {
            uint8_t g = x < 512 ? 64 : 192;
            edge.pixels.insert(edge.pixels.end(), {g, g, g, 255});
        }
    auto rung = picture::resize_lanczos3(edge, 64, 64);
    uint8_t lowest = 255, highest = 0;
    for (uint32_t x = 0; x < 64; ++x) {
        uint8_t v = rung.pixels[(10 * 64 + x) * 4];
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_LT(lowest, 64);
    EXPECT_GT(highest, 192);
    EXPECT_EQ(rung.pixels[(10 * 64 + 0) * 4], 64);   // far from the edge
    EXPECT_EQ(rung.pixels[(10 * 64 + 63) * 4], 192);
}

TEST(TrayGlyph, LightEdgeAroundTheBlackGlyph) {
    // One opaque black pixel in the middle of a transparent 5 × 5 picture.
    picture::Rgba glyph = flat(5, 5, {0, 0, 0, 0});
    glyph.pixels[(2 * 5 + 2) * 4 + 3] = 255;
    auto edged = picture::with_light_edge(glyph);
    auto px = [&](int x, int y) { return &edged.pixels[(size_t(y) * 5 + size_t(x)) * 4]; };
    EXPECT_EQ(px(2, 2)[0], 0);  // the glyph itself stays black
    EXPECT_EQ(px(2, 2)[3], 255);
    EXPECT_EQ(px(1, 2)[0], 255);  // its neighbours become a light, mostly opaque edge
    EXPECT_GT(px(1, 2)[3], 200);
    EXPECT_EQ(px(0, 0)[3], 0);    // beyond the edge nothing changes
}

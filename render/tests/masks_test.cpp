/*
 * Checks that paint hides rectangles of an RGBA frame, in place, under a dark colour or a blur
 * while the given time is close to an area's span. A test builds a small Pixmap, sends it through
 * must_paint and reads pixels back with at; the byte count test calls paint directly because it
 * needs the error. Blurred output is also compared with blur_reference, a separate computation
 * that expects a rectangle already widened and clamped. Noise frames repeat exactly for a given
 * size, so failures are reproducible.
 */
#include "render/masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "render/tests/pixels.h"

namespace {

using quillora_core::mask::Cover;
using quillora_core::mask::Mask;
using quillora_render::masks::paint;

using quillora_render::Pixmap;
using namespace quillora_render::pixels;

// ASSERT_TRUE returns only from this helper, so after a failed paint the calling test carries on
// and its own pixel checks may fail too.
void must_paint(Pixmap& f, const std::vector<Mask>& areas, double t) {
    auto r = paint(f.rgba, f.width, f.height, areas, t);
    ASSERT_TRUE(r.has_value()) << r.error().text;
}

const Px dark{24, 24, 27, 255};

// The noise varies alpha as well, so equality with the opaque dark colour shows that a solid area
// replaces pixels instead of blending with them.
TEST(Masks, SolidAreaOverTheWholeFrame) {
    Pixmap f = noisy(37, 23);
    must_paint(f, {{.start = 0, .end = 10, .x = 0, .y = 0, .w = 1, .h = 1, .cover = Cover::Solid}}, 3);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) ASSERT_EQ(at(f, x, y), dark);
}

// With a span of 5 to 6, 0.15 beyond either end is still painted and 0.25 is not, so the margin in
// time lies between those two values.
TEST(Masks, ActiveFromJustBeforeItsStartToJustAfterItsEnd) {
    struct Case {
        double t;
        bool painted;
    } cases[] = {{4.75, false}, {4.85, true}, {5.5, true}, {6.15, true}, {6.25, false}};
    for (auto c : cases) {
        Pixmap f = filled(10, 10, {200, 200, 200, 255});
        // No cover is given here, so this also fixes that the default one paints dark.
        must_paint(f, {{.start = 5, .end = 6, .x = 0, .y = 0, .w = 1, .h = 1}}, c.t);
        EXPECT_EQ(at(f, 5, 5) == dark, c.painted) << c.t;
    }
}

TEST(Masks, RectangleIsOnePixelLargerAndClampedToTheFrame) {
    struct Case {
        float x, w;
        uint32_t first, last;  // painted columns, inclusive
    } cases[] = {
        {0.5f, 0.25f, 49, 75},
        {0.9f, 0.5f, 89, 99},      // past the right edge
        {-0.25f, 0.375f, 0, 13},   // before the left edge
        {0.0f, 0.0f, 0, 0},        // no width: the right margin only
    };
    for (auto c : cases) {
        Pixmap f = filled(100, 4, {200, 200, 200, 255});
        must_paint(f, {{.start = 0, .end = 1, .x = c.x, .y = 0, .w = c.w, .h = 1}}, 0.5);
        for (uint32_t x = 0; x < 100; ++x)
            EXPECT_EQ(at(f, x, 2) == dark, x >= c.first && x <= c.last) << c.x << " " << c.w << " column " << x;
    }
}

TEST(Masks, HandEditedNumbersStayInsideTheFrame) {
    const float inf = INFINITY, nan = NAN;
    Mask cases[] = {
        {.start = 0, .end = 1, .x = 1e30f, .y = 0, .w = 1, .h = 1},
        {.start = 0, .end = 1, .x = -1e30f, .y = -1e30f, .w = inf, .h = inf},
        {.start = 0, .end = 1, .x = nan, .y = nan, .w = nan, .h = nan, .cover = Cover::Blur},
        {.start = 0, .end = 1, .x = 0, .y = 0, .w = 1e30f, .h = 1e30f, .cover = Cover::Blur},
    };
    // For these inputs the loop asks only that paint succeeds; the resulting pixels are checked
    // just for the second one, below.
    for (const Mask& m : cases) {
        Pixmap f = noisy(30, 20);
        must_paint(f, {m}, 0.5);
    }
    // A huge area is the whole frame.
    Pixmap f = noisy(30, 20);
    must_paint(f, {cases[1]}, 0.5);
    EXPECT_EQ(at(f, 29, 19), dark);
}

TEST(Masks, BlurOfOneColourKeepsItAndMakesItOpaque) {
    Pixmap f = filled(300, 240, {90, 140, 33, 200});
    must_paint(f, {{.start = 0, .end = 1, .x = 0.1f, .y = 0.2f, .w = 0.7f, .h = 0.5f, .cover = Cover::Blur}}, 0.5);
    EXPECT_EQ(at(f, 150, 120), (Px{90, 140, 33, 255}));
    EXPECT_EQ(at(f, 29, 47), (Px{90, 140, 33, 255}));  // the margin pixel
    EXPECT_EQ(at(f, 27, 120), (Px{90, 140, 33, 200}));  // outside
}

TEST(Masks, BlurSmallerThanACellIsItsAverage) {
    // Cells are 8 pixels on a frame this low; the area with its margin is columns 15 to 18 and
    // rows 15 and 16.
    Pixmap f = filled(64, 64, {0, 0, 0, 255});
    const uint8_t reds[] = {10, 20, 30, 40, 50, 60, 70, 80};
    // Fills the four by two pixel area row by row, touching only the red byte of each pixel.
    for (int i = 0; i < 8; ++i) f.rgba[((15 + i / 4) * 64 + 15 + i % 4) * 4] = reds[i];
    must_paint(f, {{.start = 0, .end = 1, .x = 0.25f, .y = 0.25f, .w = 0.03125f, .h = 0, .cover = Cover::Blur}}, 0.5);
    // The reds add up to 360 over 8 pixels, hence 45. With a single cell there is no neighbour to
    // mix with, so the area is flat.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(at(f, 15 + i % 4, 15 + i / 4), (Px{45, 0, 0, 255})) << i;
    // The first column to the right and the first row below must stay black, which pins the far
    // edges of the margin.
    EXPECT_EQ(at(f, 19, 15), (Px{0, 0, 0, 255}));
    EXPECT_EQ(at(f, 15, 17), (Px{0, 0, 0, 255}));
}

// The pixelation computed the slow way, pixel by pixel, as it is defined.
void blur_reference(Pixmap& f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const uint32_t c = std::max<uint32_t>(f.height / 24, 8);
    // Rounds up so a partial cell at the right or bottom still counts: 61 pixels in cells of 8
    // give 8 columns, the last 5 wide. x1 and y1 are exclusive.
    const uint32_t cols = (x1 - x0 + c - 1) / c, rows = (y1 - y0 + c - 1) / c;
    std::vector<float> color(cols * rows * 3);
    for (uint32_t cy = 0; cy < rows; ++cy)
        for (uint32_t cx = 0; cx < cols; ++cx) {
            uint32_t sum[3] = {0, 0, 0}, n = 0;
            for (uint32_t y = y0 + cy * c; y < std::min(y0 + cy * c + c, y1); ++y)
                for (uint32_t x = x0 + cx * c; x < std::min(x0 + cx * c + c, x1); ++x, ++n)
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += at(f, x, y)[ch];
            for (int ch = 0; ch < 3; ++ch) color[(cy * cols + cx) * 3 + ch] = float(sum[ch]) / float(std::max(n, 1u));
        }
    // The averages must be complete before this pass, because it overwrites the pixels they were
    // taken from.
    for (uint32_t j = 0; j < y1 - y0; ++j)
        for (uint32_t i = 0; i < x1 - x0; ++i) {
            // Measures in cells, with cell centres on whole numbers. For cells of 8, pixel 3 gives
            // -0.0625 and is clamped to the first cell, while pixel 4 gives 0.0625 and takes one
            // sixteenth of the next.
            float fx = std::clamp((i + 0.5f) / float(c) - 0.5f, 0.0f, float(cols - 1));
            float fy = std::clamp((j + 0.5f) / float(c) - 0.5f, 0.0f, float(rows - 1));
            uint32_t cx = uint32_t(std::floor(fx)), cy = uint32_t(std::floor(fy));
            // In the last column or row the neighbour is the cell itself, which keeps the lookup
            // inside the colour table.
            uint32_t nx = std::min(cx + 1, cols - 1), ny = std::min(cy + 1, rows - 1);
            float tx = fx - cx, ty = fy - cy;
            uint8_t* p = f.rgba.data() + ((y0 + j) * f.width + x0 + i) * 4;
            for (int ch = 0; ch < 3; ++ch) {
                auto C = [&](uint32_t x, uint32_t y) { return color[(y * cols + x) * 3 + ch]; };
                float v = (1 - ty) * ((1 - tx) * C(cx, cy) + tx * C(nx, cy)) + ty * ((1 - tx) * C(cx, ny) + tx * C(nx, ny));
                p[ch] = uint8_t(std::min(std::round(v), 255.0f));
            }
            p[3] = 255;
        }
}

TEST(Masks, BlurMatchesThePixelByPixelDefinition) {
    struct Case {
        uint32_t w, h;
        float x, y, ww, hh;
    } cases[] = {
        {97, 61, 0.1f, 0.15f, 0.6f, 0.7f},      // cells of 8, ragged last row and column
        {300, 480, 0.05f, 0.3f, 0.9f, 0.33f},   // cells of 20
        {64, 64, 0, 0, 1, 1},                   // the whole frame
    };
    for (auto c : cases) {
        Pixmap f = noisy(c.w, c.h), expected = f;
        must_paint(f, {{.start = 0, .end = 1, .x = c.x, .y = c.y, .w = c.ww, .h = c.hh, .cover = Cover::Blur}}, 0.5);
        // The lower bound is applied while the value is still a float, since converting a negative
        // float to an unsigned integer is undefined.
        uint32_t x0 = uint32_t(std::max(0.0f, std::floor(c.x * c.w) - 1));
        uint32_t y0 = uint32_t(std::max(0.0f, std::floor(c.y * c.h) - 1));
        uint32_t x1 = std::min<uint32_t>(c.w, uint32_t(std::ceil((c.x + c.ww) * c.w)) + 1);
        uint32_t y1 = std::min<uint32_t>(c.h, uint32_t(std::ceil((c.y + c.hh) * c.h)) + 1);
        blur_reference(expected, x0, y0, x1, y1);
        // Whole buffers are compared byte for byte, so a changed pixel outside the rectangle fails
        // as well, and so does a different rounding.
        EXPECT_EQ(f.rgba, expected.rgba) << c.w << "x" << c.h;
    }
}

TEST(Masks, LaterAreasPaintOverEarlierOnes) {
    Pixmap f = noisy(50, 50);
    must_paint(f, {{.start = 0, .end = 1, .x = 0, .y = 0, .w = 1, .h = 1, .cover = Cover::Solid},
                   {.start = 0, .end = 1, .x = 0, .y = 0, .w = 0.5f, .h = 1, .cover = Cover::Blur}},
               0.5);
    EXPECT_EQ(at(f, 10, 10), dark);  // the blur of a dark area is dark
    Pixmap g = noisy(50, 50);
    must_paint(g, {{.start = 0, .end = 1, .x = 0, .y = 0, .w = 1, .h = 1, .cover = Cover::Blur},
                   {.start = 0, .end = 1, .x = 0.5f, .y = 0, .w = 0.5f, .h = 1, .cover = Cover::Solid}},
               0.5);
    EXPECT_EQ(at(g, 40, 10), dark);
    // Column 10 lies left of the solid half, which starts at column 24 with its margin, so it must
    // still show blurred noise.
    EXPECT_NE(at(g, 10, 10), dark);
}

TEST(Masks, WrongByteCountIsAnErrorOnlyWhenSomethingIsToBeHidden) {
    // One pixel short of the 400 bytes that a 10 by 10 frame takes.
    std::vector<uint8_t> bytes(10 * 10 * 4 - 4, 77);
    std::vector<Mask> areas{{.start = 5, .end = 6, .x = 0, .y = 0, .w = 1, .h = 1}};
    auto r = paint(bytes, 10, 10, areas, 5.5);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "The frame's bytes don't match its size, so its hidden areas can't be painted");
    // The size has to be checked before anything is written, so a refused frame keeps its bytes.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 77; }));
    EXPECT_TRUE(paint(bytes, 10, 10, areas, 9).has_value());  // nothing active
    EXPECT_TRUE(paint(bytes, 10, 10, {}, 5.5).has_value());
}

}  // namespace

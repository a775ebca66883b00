/*
 * Checks the conversions between RGBA and planar YUV 4:2:0 in both directions, and the choice of
 * matrix from ffmpeg's stream listing. Flat 2 × 2 frames pin down known colours, while the last
 * test compares frames of random bytes with the integer formulas written out per pixel. The planes
 * share one buffer: all luma bytes first, then U, then V, each chroma byte standing for a 2 × 2
 * block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "export/pump/decode_yuv.h"
#include "export/pump/encode_yuv.h"

namespace {

using namespace quillora_export;

// A 2 × 2 frame of one colour in each layout.
std::vector<uint8_t> flat_rgba(uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px;
    for (int i = 0; i < 4; ++i) px.insert(px.end(), {r, g, b, 255});
    return px;
}

TEST(Yuv, ComposedColoursInTheEncodersRange) {
    struct Case {
        uint8_t r, g, b, y, u, v;
    } cases[] = {
        {0, 0, 0, 16, 128, 128},        // black sits at the bottom of the limited range
        {255, 255, 255, 235, 128, 128}, // white at the top, greys stay neutral
        {255, 0, 0, 63, 102, 240},      // BT.709 red, not BT.601's (81, 90, 240)
        {24, 24, 27, 37, 129, 128},     // the hidden area's colour
    };
    for (auto c : cases) {
        // Six bytes for a 2 × 2 frame: four of luma and one each of U and V.
        std::vector<uint8_t> yuv(yuv420p_bytes(2, 2));
        rgba_to_yuv420p(flat_rgba(c.r, c.g, c.b), 2, 2, yuv);
        EXPECT_EQ(yuv, (std::vector<uint8_t>{c.y, c.y, c.y, c.y, c.u, c.v})) << int(c.r) << "," << int(c.g);
    }
}

TEST(Yuv, DecodedColoursFollowTheRecordingsMatrix) {
    // The fields are the luma weights of red and blue, then whether the full 0 to 255 range is
    // used. An empty YuvMatrix stands for BT.601 in the limited range.
    const YuvMatrix bt709{0.2126f, 0.0722f, false}, bt601{}, full{0.2126f, 0.0722f, true};
    struct Case {
        const char* what;
        std::vector<uint8_t> yuv;
        YuvMatrix matrix;
        uint8_t r, g, b;
    } cases[] = {
        {"BT.709 red", {63, 63, 63, 63, 102, 240}, bt709, 255, 0, 0},
        {"BT.601 red", {81, 81, 81, 81, 90, 240}, bt601, 255, 0, 0},
        {"limited black", {16, 16, 16, 16, 128, 128}, bt709, 0, 0, 0},
        {"full-range grey", {100, 100, 100, 100, 128, 128}, full, 100, 100, 100},
        {"out of range clamps", {255, 255, 255, 255, 128, 128}, bt709, 255, 255, 255},
    };
    // In the clamping case, luma 255 in the limited range gives (255 − 16) · 255 / 219, about 278,
    // which has to stop at 255.
    for (const auto& c : cases) {
        std::vector<uint8_t> rgba(16);
        yuv420p_to_rgba(c.yuv, 2, 2, c.matrix, rgba);
        for (int px = 0; px < 4; ++px) {
            // One level either way is allowed, because the YUV input is itself rounded to whole
            // bytes.
            EXPECT_NEAR(rgba[4 * px], c.r, 1) << c.what;
            EXPECT_NEAR(rgba[4 * px + 1], c.g, 1) << c.what;
            EXPECT_NEAR(rgba[4 * px + 2], c.b, 1) << c.what;
            EXPECT_EQ(rgba[4 * px + 3], 255) << c.what;
        }
    }
}

TEST(Yuv, MatrixFromTheListing) {
    const YuvMatrix bt709{0.2126f, 0.0722f, false}, bt601{};
    // `tv` marks the limited range and `pc` the full one. A video line that names no matrix, and a
    // listing with only audio, both fall back to BT.601.
    struct Case {
        const char* line;
        YuvMatrix matrix;
    } cases[] = {
        {"  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), 1920x1080",
         bt709},
        {"  Stream #0:0: Video: hevc (Main), yuv420p(tv, bt709/bt709/iec61966-2-1, progressive), 1920x1080", bt709},
        {"  Stream #0:0: Video: h264 (High), yuv420p(progressive), 320x180", bt601},
        {"  Stream #0:0: Video: mjpeg, yuvj420p(pc, bt470bg/unknown/unknown), 640x480", {0.299f, 0.114f, true}},
        {"  Stream #0:1: Audio: aac (LC), 48000 Hz, stereo", bt601},
    };
    // The stream line comes second in the text, so it has to be searched for.
    for (const auto& c : cases) EXPECT_EQ(matrix_of(std::string("Input #0\n") + c.line + "\n"), c.matrix) << c.line;
}

// Each pixel worked out alone with the conversions' fixed-point formulas; the frame loops, in
// whichever instruction set the processor picks, must give exactly these bytes at every width,
// including the pixels past the last whole vector.
TEST(Yuv, WholeFramesMatchThePixelByPixelFormula) {
    // A fixed seed gives the same bytes on each run, so a mismatch can be repeated.
    std::mt19937 random(15);
    // Despite the similar name above, `full` here carries the BT.601 weights, so the two matrices
    // differ in both weights and range.
    const YuvMatrix bt709{0.2126f, 0.0722f, false}, full{0.299f, 0.114f, true};
    // None of these widths is a multiple of 8, so each leaves pixels past the last whole vector; 2
    // and 6 are narrower than one vector of 8.
    for (auto [w, h] : {std::pair{2u, 2u}, {6u, 4u}, {70u, 6u}, {258u, 3u}, {1922u, 2u}}) {
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = i % 4 == 3 ? 255 : uint8_t(random());
        std::vector<uint8_t> yuv(yuv420p_bytes(w, h));
        rgba_to_yuv420p(rgba, w, h, yuv);
        const auto at = [&](size_t x, size_t y, int c) { return int32_t(rgba[(y * w + x) * 4 + c]); };
        const uint8_t* u = yuv.data() + size_t(w) * h;
        const uint8_t* v = u + (w / 2) * (h / 2);
        // The weights are fixed point with 16 fraction bits and add up to 56284, which is 219 /
        // 255 of 65536, so white gives 16 + 219 = 235. Adding 1 << 15 rounds to the nearest value.
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                ASSERT_EQ(yuv[y * w + x],
                          (11966 * at(x, y, 0) + 40254 * at(x, y, 1) + 4064 * at(x, y, 2) + (16 << 16) + (1 << 15)) >>
                              16)
                    << w << "x" << h << " luma " << x << "," << y;
        for (size_t y = 0; y < h / 2; ++y)
            for (size_t x = 0; x < w / 2; ++x) {
                // Chroma sums four pixels without dividing, so the shift is 18: 16 fraction bits
                // plus 2 for the four. The weights in each formula add up to 0, so greys give
                // exactly 128. Pure red sums to 1020, and its U comes to 102.
                int32_t sum[3] = {};
                for (int c = 0; c < 3; ++c)
                    sum[c] = at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                             at(2 * x + 1, 2 * y + 1, c);
                const size_t i = y * (w / 2) + x;
                ASSERT_EQ(u[i], (-6598 * sum[0] - 22186 * sum[1] + 28784 * sum[2] + (128 << 18) + (1 << 17)) >> 18)
                    << w << "x" << h << " u " << x << "," << y;
                ASSERT_EQ(v[i], (28784 * sum[0] - 26148 * sum[1] - 2636 * sum[2] + (128 << 18) + (1 << 17)) >> 18)
                    << w << "x" << h << " v " << x << "," << y;
            }

        for (const YuvMatrix& m : {bt709, full}) {
            // Random bytes also fall outside the limited range, which exercises the clamping at
            // both ends.
            for (auto& b : yuv) b = uint8_t(random());
            std::vector<uint8_t> back(size_t(w) * h * 4);
            yuv420p_to_rgba(yuv, w, h, m, back);
            const auto fixed = [](float f) { return int32_t(std::lround(f * 65536)); };
            const float kg = 1 - m.kr - m.kb;
            // The limited range is stretched to 0 to 255: luma spans 219 steps from 16, chroma
            // 224. The luma factor becomes 76309, so luma 235 gives 219 · 76309 >> 16 = 255.
            const float ys = m.full_range ? 1 : 255.0f / 219, cs = m.full_range ? 1 : 255.0f / 224;
            const int32_t cy = fixed(ys), rv = fixed(2 * (1 - m.kr) * cs), bu = fixed(2 * (1 - m.kb) * cs);
            const int32_t gu = fixed(2 * m.kb * (1 - m.kb) / kg * cs), gv = fixed(2 * m.kr * (1 - m.kr) / kg * cs);
            const int32_t y0 = m.full_range ? 0 : 16;
            // The shift comes before the clamp; a negative value shifts to a negative number and
            // then becomes 0.
            const auto byte = [](int32_t f) { return std::clamp(f >> 16, 0, 255); };
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x) {
                    const size_t c = size_t(w) * h + (y / 2) * (w / 2) + x / 2;
                    const int32_t l = (yuv[y * w + x] - y0) * cy, cu = yuv[c] - 128,
                                  cv = yuv[c + (w / 2) * (h / 2)] - 128;
                    const uint8_t* px = back.data() + (y * w + x) * 4;
                    const int want[4] = {byte(l + rv * cv + (1 << 15)), byte(l + (1 << 15) - gu * cu - gv * cv),
                                         byte(l + bu * cu + (1 << 15)), 255};
                    for (int k = 0; k < 4; ++k)
                        ASSERT_EQ(px[k], want[k]) << w << "x" << h << " pixel " << x << "," << y << " byte " << k;
                }
        }
    }
}

}  // namespace

/*
 * Checks colour conversion between RGBA and planar YUV 4:2:0 in both directions, and the choice of
 * matrix from a media listing. Each test walks a table of cases and adds the case to its failure
 * messages. The converted frames are 2 × 2, so each is four luma bytes followed by a single U and
 * a single V.
 */
#include <gtest/gtest.h>

#include "export/decode_yuv.h"
#include "export/encode_yuv.h"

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
        std::vector<uint8_t> yuv(yuv420p_bytes(2, 2));
        rgba_to_yuv420p(flat_rgba(c.r, c.g, c.b), 2, 2, yuv);
        // Red, worked through: Y = 16 + 219 · 0.2126 ≈ 63, U = 128 − 224 · 0.2126 / 1.8556 ≈ 102,
        // V = 128 + 112 = 240.
        EXPECT_EQ(yuv, (std::vector<uint8_t>{c.y, c.y, c.y, c.y, c.u, c.v})) << int(c.r) << "," << int(c.g);
    }
}

TEST(Yuv, DecodedColoursFollowTheRecordingsMatrix) {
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
    for (const auto& c : cases) {
        std::vector<uint8_t> rgba(16);
        yuv420p_to_rgba(c.yuv, 2, 2, c.matrix, rgba);
        for (int px = 0; px < 4; ++px) {
            // YUV rounded to bytes can't give back every colour exactly: for BT.709 red, green
            // works out near 0.58, hence the tolerance of one.
            EXPECT_NEAR(rgba[4 * px], c.r, 1) << c.what;
            EXPECT_NEAR(rgba[4 * px + 1], c.g, 1) << c.what;
            EXPECT_NEAR(rgba[4 * px + 2], c.b, 1) << c.what;
            // The buffer starts zeroed, so 255 here shows that the decoder writes alpha itself.
            EXPECT_EQ(rgba[4 * px + 3], 255) << c.what;
        }
    }
}

TEST(Yuv, MatrixFromTheListing) {
    const YuvMatrix bt709{0.2126f, 0.0722f, false}, bt601{};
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
    // The stream is on the second line, so the matrix has to be found past the first. A listing
    // with no matrix named, or with no video stream, must give the default one.
    for (const auto& c : cases) EXPECT_EQ(matrix_of(std::string("Input #0\n") + c.line + "\n"), c.matrix) << c.line;
}

}  // namespace

/*
 * Tests the small parts of drawing by themselves: colour texts, the cursor's path text, picture
 * loading and the box blur along one axis. The loading tests write real files into a temporary
 * directory, then check the decoded bytes or the refusal's message. The blur tests use fields
 * small enough to work out by hand, then compare blurring in place with blurring into a second
 * field.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "render/color.h"
#include "render/compose_blur.h"
#include "render/compose_cursor.h"
#include "render/image.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using namespace quillora_render::compose;
namespace fs = std::filesystem;

// No, one or two leading # signs read alike, and three digits are each doubled, so #f80 equals
// #ff8800. Four digits, a letter beyond f or a space make the whole text black.
TEST(ParseColor, ReadsHexTextsAndPaintsAnythingElseBlack) {
    const Rgba black{0, 0, 0, 1};
    const Rgba dark{24 / 255.0, 24 / 255.0, 27 / 255.0, 1};
    struct Case {
        const char* text;
        Rgba color;
    } cases[] = {
        {"#18181B", dark},
        {"18181b", dark},
        {"##18181b", dark},
        {"#f80", {1, 136 / 255.0, 0, 1}},
        {"#ff8800", {1, 136 / 255.0, 0, 1}},
        {"##abc", {170 / 255.0, 187 / 255.0, 204 / 255.0, 1}},
        {"#abcd", black},
        {"red", black},
        {"#12345g", black},
        {"", black},
        {"#", black},
        {"# 12345", black},
    };
    for (auto c : cases) EXPECT_EQ(parse_color(c.text), c.color) << c.text;
}

// Whole coordinates must appear without a decimal point and the others with their one digit, so a
// changed outline or number format shows up here.
TEST(CursorPath, IsTheOutlineAsSvgText) {
    EXPECT_EQ(cursor_svg_path(), "M1 1 L1 22 L6.5 16.8 L10.2 25.6 L13.6 24.1 L9.9 15.4 L17 15.4 Z");
}

// Named after the process, so test processes running side by side don't share it. Within one
// process the path is the same each time, so two must not be alive at once: the first to go would
// delete the other's files.
struct TempDir {
    fs::path path = fs::temp_directory_path() / ("quillora_image_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};

TEST(LoadImage, DecodesPremultiplied) {
    TempDir dir;
    const unsigned char pixel[4] = {255, 0, 0, 128};
    auto file = dir.path / "half.png";
    ASSERT_TRUE(stbi_write_png(file.c_str(), 1, 1, 4, pixel, 4));
    auto p = load_image(file);
    ASSERT_TRUE(p.has_value()) << p.error().text;
    EXPECT_EQ(p->width, 1u);
    EXPECT_EQ(p->height, 1u);
    // The file holds plain red 255 at alpha 128; premultiplied, the red becomes 128 as well.
    EXPECT_EQ(p->rgba, (std::vector<uint8_t>{128, 0, 0, 128}));

    // Without an alpha channel the colours must come back unchanged with alpha 255. The 6 passed
    // below is the row's length in bytes, 2 pixels of 3.
    const unsigned char rgb[2 * 3] = {10, 20, 30, 40, 50, 60};
    auto opaque = dir.path / "two.png";
    ASSERT_TRUE(stbi_write_png(opaque.c_str(), 2, 1, 3, rgb, 6));
    p = load_image(opaque);
    ASSERT_TRUE(p.has_value()) << p.error().text;
    EXPECT_EQ(p->rgba, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
}

TEST(LoadImage, Refusals) {
    TempDir dir;
    auto missing = load_image(dir.path / "missing.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().text.find("missing.png"), std::string::npos) << missing.error().text;

    auto garbage = dir.path / "garbage.png";
    std::ofstream(garbage) << "not a picture at all";
    auto bad = load_image(garbage);
    ASSERT_FALSE(bad.has_value());
    EXPECT_FALSE(bad.error().text.empty());

    auto empty = dir.path / "empty.ppm";
    // A header with width 0 and height 5. The text expected below is load_image's own, so its size
    // check must refuse this, not the decoder.
    std::ofstream(empty) << "P6\n0 5\n255\n";
    auto nothing = load_image(empty);
    ASSERT_FALSE(nothing.has_value());
    EXPECT_EQ(nothing.error().text, "The picture is empty");

    // A 20000 × 1 picture is refused from its header, before anything is decoded.
    std::vector<unsigned char> wide(20000 * 3, 200);
    auto huge = dir.path / "wide.png";
    // Wider than the 16384 allowed a side, yet only 60000 bytes of pixels, so the side limit is
    // what refuses it and not the file's size.
    ASSERT_TRUE(stbi_write_png(huge.c_str(), 20000, 1, 3, wide.data(), 20000 * 3));
    auto refused = load_image(huge);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "The picture can't be drawn");
}

// The picture's path may be any: a link the person made is followed, but a pipe, a device or a
// file far too large is refused at once, before anything is read.
TEST(LoadImage, ReadsOnlyRegularFilesOfBoundedSize) {
    TempDir dir;
    const unsigned char pixel[4] = {1, 2, 3, 255};
    const fs::path real = dir.path / "real.png", linked = dir.path / "linked.png", pipe = dir.path / "pipe.png",
                   endless = dir.path / "endless.png", sparse = dir.path / "sparse.png";
    ASSERT_TRUE(stbi_write_png(real.c_str(), 1, 1, 4, pixel, 4));
    fs::create_symlink(real, linked);
    // A plain blocking open for reading would wait here for a writer, so a loader without the
    // check would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);  // no writer ever comes
    // A link is followed, so the check must look at what it leads to: reading this device never
    // reaches an end.
    fs::create_symlink("/dev/zero", endless);
    { std::ofstream{sparse}; }
    ASSERT_EQ(::truncate(sparse.c_str(), 100'000'000'000), 0);  // takes no disk

    auto followed = load_image(linked);
    ASSERT_TRUE(followed) << followed.error().text;
    EXPECT_EQ(followed->width, 1u);
    struct Case { fs::path file; const char* cause; } cases[] = {
        {pipe, "it is a pipe, not a file"},
        {endless, "it is not a regular file"},
        {sparse, "the file is larger than 256 MiB"},
    };
    for (const auto& c : cases) {
        auto refused = load_image(c.file);
        ASSERT_FALSE(refused) << c.file;
        // The path in the message is the one passed in, so for the device it names the link, not
        // its target.
        EXPECT_EQ(refused.error().text, "Can't read " + c.file.string() + ": " + c.cause);
    }
}

TEST(BoxPass, AveragesWithTheEndValuesExtended) {
    // One line of five values, radius 1: the ends count twice.
    std::vector<float> line{3, 0, 0, 0, 6}, out(5);
    // Each result is the mean of three values: the first (3 + 3 + 0) / 3 = 2, the last (0 + 6 + 6)
    // / 3 = 4.
    box_pass(line, out, 5, 1, 1, Direction::Horizontal);
    EXPECT_EQ(out, (std::vector<float>{2, 1, 0, 2, 4}));
    // The same values as a column.
    box_pass(line, out, 1, 5, 1, Direction::Vertical);
    EXPECT_EQ(out, (std::vector<float>{2, 1, 0, 2, 4}));
    // Radius larger than the line.
    box_pass(line, out, 5, 1, 3, Direction::Horizontal);
    // Seven values centred on the first: itself and three copies before it, then three zeros.
    // Sevenths aren't exact in floats, hence the looser comparison.
    EXPECT_FLOAT_EQ(out[0], (4 * 3 + 0 + 0 + 0) / 7.0f);
    EXPECT_FLOAT_EQ(out[4], (0 + 0 + 0 + 4 * 6) / 7.0f);
}

TEST(BoxPass, ColumnsAreBlurredIndependently) {
    // Two columns of three rows, (0, 3, 0) and (9, 0, 9); a vertical pass mixes only within a column.
    std::vector<float> field{0, 9, 3, 0, 0, 9}, out(6);
    // Rows lie one after another, so the columns alternate in the list. The first gives (0 + 0 +
    // 3) / 3 = 1 at its top, the second (9 + 9 + 0) / 3 = 6.
    box_pass(field, out, 2, 3, 1, Direction::Vertical);
    EXPECT_EQ(out, (std::vector<float>{1, 6, 1, 6, 1, 6}));
}

TEST(BoxPass, InPlaceGivesTheSameValuesAsTwoFields) {
    // Wider than one strip of in-place columns, with a ragged last strip.
    const uint32_t w = 150, h = 37;
    std::vector<float> field(w * h);
    uint32_t s = 99;
    for (float& v : field) {
        // Unsigned overflow wraps, so the fixed seed gives the same field on every run; the upper
        // 16 bits over 65536 lie from 0 to just below 1.
        s = s * 1103515245u + 12345u;
        v = float(s >> 16) / 65536.0f;
    }
    for (auto direction : {Direction::Horizontal, Direction::Vertical})
        for (uint32_t n : {1u, 5u, 40u}) {
            std::vector<float> apart(w * h), inplace = field;
            box_pass(field, apart, w, h, n, direction);
            // Input and output are the same memory, so the pass must not read a value it has
            // already replaced. Radius 40 exceeds the 37 rows, so each vertical window also
            // reaches past an end.
            box_pass(inplace, inplace, w, h, n, direction);
            EXPECT_EQ(inplace, apart) << n;
        }
}

}  // namespace

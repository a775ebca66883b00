// Where a picture comes from and its size; whether a movie file holds its index.
#include "capture/frame.h"
#include "capture/ffmpeg/movie_index.h"

#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"

namespace quillora_capture {
namespace {

const DisplayInfo main_display{0, 0, 1512, 982, 1, true};
const DisplayInfo right_display{1512, 0, 1920, 1080, 2, false};

// A window's invisible borders are left out of what is recorded of it, unless they make no sense.
TEST(Frame, AWindowsVisiblePartLeavesItsInvisibleBordersOut) {
    struct Case {
        const char* what;
        std::vector<long> borders;  // left, right, top, bottom
        Area visible;
    } cases[] = {
        {"three sides", {10, 10, 0, 10}, {10, 0, 380, 290}},
        {"all four sides", {26, 26, 23, 29}, {26, 23, 348, 248}},
        {"none", {0, 0, 0, 0}, {0, 0, 400, 300}},
        {"no property", {}, {0, 0, 400, 300}},
        {"too few items", {10, 10}, {0, 0, 400, 300}},
        {"negative", {-5, 10, 0, 10}, {0, 0, 400, 300}},
        {"as wide as the window", {200, 200, 0, 0}, {0, 0, 400, 300}},
        {"taller than the window", {0, 0, 200, 150}, {0, 0, 400, 300}},
        {"one pixel left", {0, 0, 150, 149}, {0, 150, 400, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(frame::visible_part(400, 300, c.borders), c.visible);
    }
}

TEST(Frame, AreasAreClippedToTheirDisplay) {
    struct Case {
        Area area;
        std::optional<Area> clipped;  // none: too small
    } cases[] = {
        {{1400, 100, 300, 200}, Area{1400, 100, 112, 200}},  // half outside on the right
        {{-50, -50, 200, 200}, Area{0, 0, 150, 150}},        // outside above and to the left
        {{100, 100, 100, 10}, std::nullopt},                 // 100 × 10
        {{100, 966, 200, 100}, Area{100, 966, 200, 16}},     // clipped height exactly 16
        {{100, 967, 200, 100}, std::nullopt},                // clipped height 15
        {{100, 100, 16, 16}, Area{100, 100, 16, 16}},
    };
    for (auto& c : cases) {
        auto r = frame::clip(c.area, main_display);
        if (c.clipped) {
            ASSERT_TRUE(r) << c.area.x;
            EXPECT_EQ(*r, *c.clipped);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().text, "The area is too small to record.");
        }
    }
}

TEST(Frame, DisplayHoldingAPoint) {
    std::vector<DisplayInfo> displays{main_display, right_display};
    EXPECT_EQ(frame::display_at(displays, 1511.9, 10)->display_id, 1u);
    EXPECT_EQ(frame::display_at(displays, 1512, 10)->display_id, 2u);  // the left edge belongs inside
    EXPECT_EQ(frame::display_at(displays, 100, 1000)->display_id, 1u);  // on none: the first
    EXPECT_EQ(frame::display_at({}, 0, 0), std::nullopt);
}

TEST(Frame, PixelSizeIsEvenAndScaledAlike) {
    struct Case {
        double w, h, scale;
        std::optional<uint32_t> max_width;
        frame::PixelSize size;
    } cases[] = {
        {1512, 982, 2, std::nullopt, {3024, 1964}},
        {1512, 982, 2, 1920, {1920, 1246}},  // 1246.98… rounds to 1247, loses its lowest bit
        {1280, 1024, 1, std::nullopt, {1280, 1024}},
        {301, 201, 1, std::nullopt, {300, 200}},  // odd sides lose a pixel
        {640, 480, 0.5, std::nullopt, {640, 480}},  // a scale below 1 counts as 1
        {640, 480, 1, 4000, {640, 480}},            // a cap above the width changes nothing
    };
    for (auto& c : cases) EXPECT_EQ(frame::pixel_size(c.w, c.h, c.scale, c.max_width), c.size) << c.w << "×" << c.h;
}

std::string box(const std::string& type, uint32_t size) {
    std::string b{char(size >> 24), char(size >> 16), char(size >> 8), char(size), type[0], type[1], type[2], type[3]};
    b.resize(size, '\0');
    return b;
}

TEST(MovieIndex, FoundBehindBoxesOfEitherSize) {
    test_support::TempFolder dir;
    std::string wide = std::string{0, 0, 0, 1} + "mdat" + std::string{0, 0, 0, 0, 0, 0, 0, 24} + std::string(8, 'x');
    struct Case {
        std::string bytes;
        bool found;
    } cases[] = {
        {box("ftyp", 20) + box("moov", 8), true},
        {box("ftyp", 20) + wide + box("moov", 16), true},     // behind a 64-bit size
        {box("ftyp", 20) + box("mdat", 100).substr(0, 40), false},  // box runs past the end
        {box("ftyp", 20) + std::string{0, 0, 0}, false},      // ends inside a box header
        {box("ftyp", 20) + std::string{0, 0, 0, 0} + "mdat" + box("moov", 8), false},  // size 0 ends the scan
        {std::string{0, 0, 0, 4} + "free" + box("moov", 8), false},  // a size below 8
        {"", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto file = dir / ("m" + std::to_string(i) + ".mov");
        test_support::write_text(file, cases[i].bytes);
        EXPECT_EQ(ffmpeg::has_movie_index(file), cases[i].found) << i;
    }
    EXPECT_FALSE(ffmpeg::has_movie_index(dir / "missing.mov"));
}

}  // namespace
}  // namespace quillora_capture

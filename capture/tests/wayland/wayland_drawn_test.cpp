// The part of a window's picture it drew opaque: the shadow's room round it, transparent or
// shaded, is left out.
#include <gtest/gtest.h>

#include "capture/wayland/drawn.h"

namespace quillora_capture::wayland {
namespace {

// A 40 × 30 picture, fully transparent, with an opaque rectangle and, round it, a shadow of
// partial opacity.
std::vector<uint8_t> shadowed(Part window, int shadow) {
    constexpr uint32_t width = 40, height = 30;
    std::vector<uint8_t> pixels(width * height * 4, 0);
    for (int y = 0; y < int(height); ++y)
        for (int x = 0; x < int(width); ++x) {
            const bool inside = x >= window.x && x < window.x + int(window.width) && y >= window.y &&
                                y < window.y + int(window.height);
            const bool shaded = x >= window.x - shadow && x < window.x + int(window.width) + shadow &&
                                y >= window.y - shadow && y < window.y + int(window.height) + shadow;
            uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
            p[0] = p[1] = p[2] = inside ? 200 : 0;
            p[3] = inside ? 255 : shaded ? 120 : 0;
        }
    return pixels;
}

TEST(WaylandDrawn, OnlyTheOpaquePartIsKept) {
    struct Case {
        const char* what;
        Part window;
        Part within;
        std::optional<Part> expected;
    } cases[] = {
        {"a shadow all round", {8, 6, 20, 12}, {0, 0, 40, 30}, Part{8, 6, 20, 12}},
        {"the region smaller than the picture", {8, 6, 20, 12}, {4, 2, 30, 24}, Part{8, 6, 20, 12}},
        {"the region cutting the window", {8, 6, 20, 12}, {10, 0, 10, 30}, Part{10, 6, 10, 12}},
        {"a window to the picture's edge", {0, 0, 40, 30}, {0, 0, 40, 30}, Part{0, 0, 40, 30}},
        {"the region beyond the picture", {8, 6, 20, 12}, {-5, -5, 100, 100}, Part{8, 6, 20, 12}},
        {"nothing opaque in the region", {8, 6, 20, 12}, {30, 20, 10, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drawn(shadowed(c.window, 4), 40, 30, c.within), c.expected) << c.what;
    }
    EXPECT_EQ(drawn({}, 40, 30, {0, 0, 40, 30}), std::nullopt) << "a picture shorter than its size";
}

// A window may draw a part of itself see-through (a terminal's background, a panel along its
// edge): that part is the window's, and kept; only the shadow's black border round it goes.
TEST(WaylandDrawn, ASeeThroughPartOfTheWindowIsKeptAndTheShadowIsNot) {
    const Part window{8, 6, 20, 12};
    struct Case {
        const char* what;
        Part see_through;  // of the window, over its opaque part
        uint8_t grey, alpha;
        Part expected;
    } cases[] = {
        {"a see-through strip along the window's right edge", {24, 6, 4, 12}, 200, 100, {8, 6, 20, 12}},
        {"a see-through strip past the opaque part, over the shadow", {28, 6, 3, 12}, 200, 100, {8, 6, 23, 12}},
        {"a faint see-through row below it", {8, 18, 20, 1}, 160, 10, {8, 6, 20, 13}},
        {"a black see-through strip: a shadow's", {28, 6, 3, 12}, 0, 100, {8, 6, 20, 12}},
    };
    for (const auto& c : cases) {
        auto pixels = shadowed(window, 4);
        for (int y = c.see_through.y; y < c.see_through.y + int(c.see_through.height); ++y)
            for (int x = c.see_through.x; x < c.see_through.x + int(c.see_through.width); ++x) {
                uint8_t* p = pixels.data() + (size_t(y) * 40 + x) * 4;
                p[0] = p[1] = p[2] = c.grey;
                p[3] = c.alpha;
            }
        EXPECT_EQ(drawn(pixels, 40, 30, {0, 0, 40, 30}), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace quillora_capture::wayland

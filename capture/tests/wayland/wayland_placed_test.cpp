// A window's picture placed in a take of fixed size: whole at each moment, however its window was
// maximised or made smaller, and nothing of an earlier frame beside it.
#include <gtest/gtest.h>

#include <array>

#include "capture/wayland/placed.h"

namespace quillora_capture::wayland {
namespace {

using Colour = std::array<uint8_t, 4>;

// A `width` × `height` picture of one colour, with `part` of it in another.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, Colour ground, Part part, Colour colour) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool inside = int(x) >= part.x && int(x) < part.x + int(part.width) && int(y) >= part.y &&
                                int(y) < part.y + int(part.height);
            const Colour& c = inside ? colour : ground;
            std::copy(c.begin(), c.end(), pixels.begin() + (size_t(y) * width + x) * 4);
        }
    return pixels;
}

Colour at(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
    const size_t i = (size_t(y) * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

constexpr Colour black{0, 0, 0, 255}, window{200, 60, 20, 255}, elsewhere{10, 220, 90, 255}, stale{255, 0, 255, 255};

TEST(WaylandPlaced, TheWindowIsWholeAndTheRestIsBlack) {
    // The take is 40 × 30 (the window's first size); the stream 100 × 60, the window's part in it.
    constexpr uint32_t out_w = 40, out_h = 30, in_w = 100, in_h = 60;
    struct Case {
        const char* what;
        Part part;
        Part expected;  // where it lands in the take
    } cases[] = {
        {"its first size", {5, 4, 40, 30}, {0, 0, 40, 30}},
        {"made smaller", {5, 4, 20, 10}, {10, 10, 20, 10}},
        {"maximised: made smaller to fit, its shape kept", {0, 0, 100, 50}, {0, 5, 40, 20}},
        {"taller than the take", {0, 0, 40, 60}, {10, 0, 20, 30}},
        {"wider and lower", {0, 0, 80, 10}, {0, 12, 40, 5}},
    };
    for (const auto& c : cases) {
        const auto pixels = picture(in_w, in_h, elsewhere, c.part, window);
        // An earlier frame's picture in the buffer, which must not show through.
        std::vector<uint8_t> into = picture(out_w, out_h, stale, {}, stale);
        const Part to = place(pixels, in_w, in_h, c.part, into, out_w, out_h);
        EXPECT_EQ(to, c.expected) << c.what;
        int wrong = 0;
        for (uint32_t y = 0; y < out_h; ++y)
            for (uint32_t x = 0; x < out_w; ++x) {
                const bool inside = int(x) >= to.x && int(x) < to.x + int(to.width) && int(y) >= to.y &&
                                    int(y) < to.y + int(to.height);
                if (at(into, out_w, x, y) != (inside ? window : black)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.what << ": pixels neither the window's nor the plain black round it";
    }
}

TEST(WaylandPlaced, AWindowMadeSmallerToFitKeepsItsPicture) {
    // Its left half red, its right half blue, four times the take's width: each side keeps its
    // colour up to where they meet.
    constexpr uint32_t in_w = 160, in_h = 40, out_w = 40, out_h = 10;
    auto pixels = picture(in_w, in_h, {0, 0, 255, 255}, {0, 0, 80, 40}, {255, 0, 0, 255});
    std::vector<uint8_t> into;
    EXPECT_EQ(place(pixels, in_w, in_h, {0, 0, in_w, in_h}, into, out_w, out_h), (Part{0, 0, 40, 10}));
    EXPECT_EQ(at(into, out_w, 0, 5), (Colour{255, 0, 0, 255}));
    EXPECT_EQ(at(into, out_w, 19, 5), (Colour{255, 0, 0, 255}));
    EXPECT_EQ(at(into, out_w, 20, 5), (Colour{0, 0, 255, 255}));
    EXPECT_EQ(at(into, out_w, 39, 9), (Colour{0, 0, 255, 255}));
}

TEST(WaylandPlaced, APartBeyondThePictureIsCutToIt) {
    constexpr uint32_t in_w = 50, in_h = 40, out_w = 20, out_h = 20;
    const auto pixels = picture(in_w, in_h, window, {}, window);
    std::vector<uint8_t> into;
    // Only its 10 × 10 inside the picture is there to show.
    EXPECT_EQ(place(pixels, in_w, in_h, {40, 30, 30, 30}, into, out_w, out_h), (Part{5, 5, 10, 10}));
    EXPECT_EQ(at(into, out_w, 5, 5), window);
    EXPECT_EQ(at(into, out_w, 4, 5), black);
    // Wholly outside, or a picture shorter than its size: all black.
    EXPECT_EQ(place(pixels, in_w, in_h, {60, 0, 10, 10}, into, out_w, out_h), Part{});
    EXPECT_EQ(at(into, out_w, 10, 10), black);
    EXPECT_EQ(place({}, in_w, in_h, {0, 0, 10, 10}, into, out_w, out_h), Part{});
    EXPECT_EQ(into.size(), size_t(out_w) * out_h * 4);
}

}  // namespace
}  // namespace quillora_capture::wayland

#include "capture/wayland/drawn.h"

#include <algorithm>

namespace quillora_capture::wayland {

namespace {

// A shadow's pixel is black whether or not its colour is premultiplied; a window's see-through
// pixel this dark could be either, and is let go with the shadow.
constexpr uint8_t shadow_black = 8;

bool window_pixel(const uint8_t* p) {
    if (p[3] == 255) return true;
    return p[3] != 0 && std::max({p[0], p[1], p[2]}) > shadow_black;
}

}  // namespace

std::optional<Part> drawn(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, Part within) {
    const int64_t x0 = std::max(within.x, 0), y0 = std::max(within.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(within.x) + within.width, width);
    const int64_t y1 = std::min<int64_t>(int64_t(within.y) + within.height, height);
    if (pixels.size() < size_t(width) * height * 4) return std::nullopt;
    int64_t left = x1, right = -1, top = y1, bottom = -1;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* row = pixels.data() + size_t(y) * width * 4;
        // The row's first and last drawn pixels are all it adds; a window's opaque rows end at once.
        int64_t first = x0;
        while (first < x1 && !window_pixel(row + first * 4)) ++first;
        if (first == x1) continue;
        int64_t last = x1 - 1;
        while (last > first && !window_pixel(row + last * 4)) --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return std::nullopt;
    return Part{int(left), int(top), uint32_t(right - left + 1), uint32_t(bottom - top + 1)};
}

}  // namespace quillora_capture::wayland

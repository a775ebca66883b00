#include "capture/wayland/drawn.h"

#include <algorithm>

namespace quillora_capture::wayland {

std::optional<Part> drawn(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, Part within) {
    const int64_t x0 = std::max(within.x, 0), y0 = std::max(within.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(within.x) + within.width, width);
    const int64_t y1 = std::min<int64_t>(int64_t(within.y) + within.height, height);
    if (pixels.size() < size_t(width) * height * 4) return std::nullopt;
    int64_t left = x1, right = -1, top = y1, bottom = -1;
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* row = pixels.data() + size_t(y) * width * 4;
        for (int64_t x = x0; x < x1; ++x) {
            if (row[x * 4 + 3] != 255) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return std::nullopt;
    return Part{int(left), int(top), uint32_t(right - left + 1), uint32_t(bottom - top + 1)};
}

}  // namespace quillora_capture::wayland

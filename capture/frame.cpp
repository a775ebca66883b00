/*
 * Computes a recording's geometry from the arguments alone and keeps no state, so the functions
 * need no order of calls; unusable borders or scales fall back to a default, while clip fails on
 * an area too small.
 */
#include "capture/frame.h"

#include <algorithm>
#include <cmath>

namespace quillora_capture::frame {

std::optional<DisplayInfo> display_at(const std::vector<DisplayInfo>& displays, double x, double y) {
    if (displays.empty()) return std::nullopt;
    for (auto& d : displays)
        if (x >= d.x && x < d.x + d.width && y >= d.y && y < d.y + d.height) return d;
    return displays.front();
}

Area visible_part(double width, double height, const std::vector<long>& borders) {
    const Area whole{0, 0, width, height};
    if (borders.size() < 4) return whole;
    const double left = double(borders[0]), right = double(borders[1]), top = double(borders[2]), bottom = double(borders[3]);
    if (left < 0 || right < 0 || top < 0 || bottom < 0) return whole;
    // Negated like the check in clip, so a NaN size gives the whole window.
    if (!(width - left - right >= 1) || !(height - top - bottom >= 1)) return whole;
    return Area{left, top, width - left - right, height - top - bottom};
}

base::Result<Area> clip(const Area& area, const DisplayInfo& d) {
    // Without overlap right falls below left, and the negative side fails the check below.
    double left = std::max(area.x, d.x), right = std::min(area.x + area.width, d.x + d.width);
    double top = std::max(area.y, d.y), bottom = std::min(area.y + area.height, d.y + d.height);
    // Negated so that NaN sides count as too small.
    if (!(right - left >= 16) || !(bottom - top >= 16)) return base::fail("The area is too small to record.");
    return Area{left, top, right - left, bottom - top};
}

PixelSize pixel_size(double width, double height, double scale, std::optional<uint32_t> max_width) {
    if (!(scale >= 1)) scale = 1;
    double target = width * scale;
    if (max_width && double(*max_width) < target) target = *max_width;
    // For 1920 × 1080 at scale 2 capped to 2560, the factor is 2560 / 1920, giving 2560 × 1440.
    double factor = width > 0 ? target / width : scale;
    auto side = [&](double points) {
        double v = std::round(points * factor);  // halves away from zero
        // Clamped first, as casting an out-of-range double is undefined; clearing the low bit
        // turns 1081 into 1080.
        auto n = static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0)) & ~1u;
        return std::max<uint32_t>(n, 2);
    };
    return {side(width), side(height)};
}

}  // namespace quillora_capture::frame

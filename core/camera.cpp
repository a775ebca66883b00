#include "core/camera.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace quillora_core::camera {
namespace {

bool has_length(const zoom::Zoom& z) { return z.end > z.start; }

// The zoom that plays at t, or nullptr. Zooms do not overlap, so only the last zoom with a
// length that starts no later than t can hold t.
const zoom::Zoom* zoom_at(const std::vector<zoom::Zoom>& zooms, double t) {
    auto it = std::partition_point(zooms.begin(), zooms.end(), [t](const zoom::Zoom& z) { return !(t < z.start); });
    while (it != zooms.begin()) {
        --it;
        if (!has_length(*it)) continue;
        return it->start <= t && t < it->end ? &*it : nullptr;
    }
    return nullptr;
}

}  // namespace

Viewport viewport_at(const std::vector<zoom::Zoom>& zooms, double t) {
    const zoom::Zoom* z = zoom_at(zooms, t);
    if (!z) return {};

    double ramp = base::num::min((z->end - z->start) * 0.5, 0.6);
    double p = base::num::clamp(base::num::min((t - z->start) / ramp, (z->end - t) / ramp), 0.0, 1.0);
    float e = static_cast<float>(p * p * p * (p * (6 * p - 15) + 10));

    // A scale below 1 would show more than the recording and invert the clamp below.
    float scale = std::isfinite(z->scale) ? base::num::max(z->scale, 1.0f) : 1.0f;
    float s = 1.0f / ((scale - 1.0f) * e + 1.0f);
    float half = s / 2.0f;
    float cx = base::num::clamp((z->x - 0.5f) * e + 0.5f, half, 1.0f - half);
    float cy = base::num::clamp((z->y - 0.5f) * e + 0.5f, half, 1.0f - half);
    return {cx - half, cy - half, s, s};
}

}  // namespace quillora_core::camera

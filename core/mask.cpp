#include "core/mask.h"

#include <tuple>

#include "base/numbers.h"
#include "core/span.h"

namespace quillora_core::mask {

Mask Mask::create(float x, float y, float w, float h, Cover cover, double start, double end, double duration) {
    Mask m;
    m.cover = cover;
    m.set_rect(x, y, w, h);
    m.set_bounds(start, end, duration);
    return m;
}

void Mask::set_rect(float x_, float y_, float w_, float h_) {
    w = base::num::clamp(w_, min_side, 1.0f);
    h = base::num::clamp(h_, min_side, 1.0f);
    x = base::num::clamp(x_, 0.0f, 1.0f - w);
    y = base::num::clamp(y_, 0.0f, 1.0f - h);
}

void Mask::set_bounds(double start_, double end_, double duration) {
    std::tie(start, end) = span::fit(start_, end_, 0.0, duration, min_length);
}

}  // namespace quillora_core::mask

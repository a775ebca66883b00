#pragma once
// Fitting a wanted span of time into the room its neighbours leave.
#include <utility>

#include "base/numbers.h"

namespace quillora_core::span {

// The wanted span (a, b) moved inside low … high: it keeps at least `min_length` when the room
// allows it and fills the room when the room is shorter.
inline std::pair<double, double> fit(double a, double b, double low, double high, double min_length) {
    double start = base::num::clamp(a, low, base::num::max(high - min_length, low));
    double end = base::num::clamp(b, base::num::min(start + min_length, high), high);
    return {start, end};
}

}  // namespace quillora_core::span

#pragma once
// Fitting a wanted span of time into the room its neighbours leave.
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "base/numbers.h"

namespace quillora_core::span {

// The wanted span (a, b) moved inside low … high: it keeps at least `min_length` when the room
// allows it and fills the room when the room is shorter.
inline std::pair<double, double> fit(double a, double b, double low, double high, double min_length) {
    double start = base::num::clamp(a, low, base::num::max(high - min_length, low));
    double end = base::num::clamp(b, base::num::min(start + min_length, high), high);
    return {start, end};
}

// Retimes item i of a list of non-overlapping items (zooms, songs) within the room between its
// neighbours, 0 and `duration` at the ends. An index past the list changes nothing.
template <class T>
void refit(std::vector<T>& items, size_t i, double start, double end, double duration, double min_length) {
    if (i >= items.size()) return;
    double low = i > 0 ? items[i - 1].end : 0.0;
    double high = i + 1 < items.size() ? items[i + 1].start : duration;
    std::tie(items[i].start, items[i].end) = fit(start, end, low, high, min_length);
}

}  // namespace quillora_core::span

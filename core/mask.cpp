/*
 * Fits hidden areas into the recorded frame and the take's duration, and works out the two limits
 * on them: how many a take holds and how many cover one moment. The total follows from the
 * document's size bound, while the crowd at one moment is found by sweeping over the sorted starts
 * and ends.
 */
#include "core/mask.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "base/numbers.h"
#include "core/project.h"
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
    // The sides come first because the corner's upper bound depends on them: x 0.9 with w 0.3
    // becomes x 0.7.
    w = base::num::clamp(w_, min_side, 1.0f);
    h = base::num::clamp(h_, min_side, 1.0f);
    x = base::num::clamp(x_, 0.0f, 1.0f - w);
    y = base::num::clamp(y_, 0.0f, 1.0f - h);
}

void Mask::set_bounds(double start_, double end_, double duration) {
    std::tie(start, end) = span::fit(start_, end_, 0.0, duration, min_length);
}

// (64 MiB − 1 MiB) / 222 bytes, rounded down: 297,568 areas.
size_t max_count() { return (project::max_document_bytes - (1 << 20)) / most_written_bytes; }

std::string max_count_text() { return "a take holds at most " + std::to_string(max_count()) + " hidden areas"; }

std::string max_at_once_text() {
    return "a take shows at most " + std::to_string(max_at_once) + " hidden areas at one moment";
}

Crowd most_at_once(const std::vector<Mask>& masks) {
    // An area ends before one that starts at the same moment begins: its end is outside it.
    std::vector<std::pair<double, int>> edges;
    edges.reserve(masks.size() * 2);
    for (const auto& m : masks) {
        // Leaves out empty and reversed spans, and those with a NaN bound, which would break the
        // sort's ordering.
        if (!(m.start < m.end)) continue;
        edges.emplace_back(m.start, 1);
        edges.emplace_back(m.end, -1);
    }
    // Pairs compare by time and then by step, so −1 comes before +1 at equal times.
    std::sort(edges.begin(), edges.end());
    Crowd most;
    size_t now = 0;
    for (const auto& [t, step] : edges) {
        step > 0 ? ++now : --now;
        // Strictly greater, so a later moment with the same count doesn't replace the first.
        if (now > most.count) most = {now, t};
    }
    return most;
}

}  // namespace quillora_core::mask

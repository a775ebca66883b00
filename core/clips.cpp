/*
 * Edits and reads two plain lists the caller owns: split points and removed ranges. Split points
 * are checked on entry and kept ascending, and the clips are derived from them on demand. Hiding
 * merges ranges into an ascending list without overlaps, and showing again subtracts from that
 * list. A clip is matched to the removed ranges by its midpoint alone.
 */
#include "core/clips.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace quillora_core::clips {
namespace {

// Ranges closer than this count as touching.
constexpr double touching = 1e-9;

}  // namespace

bool split(std::vector<double>& splits, double duration, double t) {
    // Written so that NaN is refused: it would make a document that cannot be saved.
    if (!(t >= min_spacing) || !(t <= duration - min_spacing)) return false;
    for (double s : splits)
        if (std::fabs(s - t) < min_spacing) return false;
    splits.push_back(t);
    std::stable_sort(splits.begin(), splits.end(), [](double a, double b) { return base::num::total_less(a, b); });
    return true;
}

std::vector<Range> clips(const std::vector<double>& splits, double duration) {
    std::vector<Range> out;
    double start = 0;
    for (double c : splits) {
        // Requiring c > start passes over duplicates, so no clip is empty: splits 2, 2, 5 over 8 s
        // give (0, 2), (2, 5), (5, 8).
        if (0 < c && c < duration && c > start) {
            out.emplace_back(start, c);
            start = c;
        }
    }
    out.emplace_back(start, duration);
    return out;
}

void remove(std::vector<Range>& removed, double start, double end) { remove_all(removed, {{start, end}}); }

void remove_all(std::vector<Range>& removed, const std::vector<Range>& ranges) {
    for (const auto& [start, end] : ranges)
        if (!std::isnan(start) && !std::isnan(end)) removed.emplace_back(start, end);
    auto earlier = [](const Range& a, const Range& b) { return base::num::total_less(a.first, b.first); };
    if (!std::is_sorted(removed.begin(), removed.end(), earlier)) std::stable_sort(removed.begin(), removed.end(), earlier);
    std::vector<Range> merged;
    merged.reserve(removed.size());
    // Ascending starts mean only the last merged range can touch r. The larger end wins, so (0,
    // 10) followed by (2, 3) stays (0, 10).
    for (const Range& r : removed) {
        if (!merged.empty() && !(r.first > merged.back().second + touching))
            merged.back().second = base::num::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    removed = std::move(merged);
}

void restore(std::vector<Range>& removed, double start, double end) {
    if (std::isnan(start) || std::isnan(end)) return;
    std::vector<Range> kept;
    kept.reserve(removed.size() + 1);
    for (const auto& [s, e] : removed) {
        // What is left before and after the shown part: showing (4, 6) turns (0, 10) into (0, 4)
        // and (6, 10). For (0, 2) the second piece comes out as (6, 2) and is dropped.
        for (Range piece : {Range{s, base::num::min(e, start)}, Range{base::num::max(s, end), e}})
            if (piece.second - piece.first > touching) kept.push_back(piece);
    }
    removed = std::move(kept);
}

bool is_removed(const std::vector<Range>& removed, double start, double end) {
    double mid = (start + end) / 2;
    return std::any_of(removed.begin(), removed.end(), [mid](const Range& r) { return r.first <= mid && mid < r.second; });
}

}  // namespace quillora_core::clips

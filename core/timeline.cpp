#include <algorithm>

#include "base/numbers.h"
#include "core/blanks.h"

namespace quillora_core::blanks {
namespace {

// Index of the first range that does not lie wholly before t; a NaN t lies after every range.
size_t first_not_before(const std::vector<std::pair<double, double>>& ranges, double t) {
    auto it = std::partition_point(ranges.begin(), ranges.end(),
                                   [t](const std::pair<double, double>& r) { return !(t < r.second); });
    return static_cast<size_t>(it - ranges.begin());
}

}  // namespace

Timeline Timeline::create(const std::vector<Cut>& cuts, double duration) {
    Timeline timeline;
    timeline.before.push_back(0);
    // A duration that is not a positive number shows nothing.
    if (!(duration > 0)) return timeline;

    std::vector<std::pair<double, double>> hidden;
    for (const Cut& cut : cuts) {
        if (cut.keep) continue;
        double start = base::num::max(cut.start, 0.0);
        double end = base::num::min(cut.end, duration);
        if (start < end) hidden.emplace_back(start, end);
    }
    std::stable_sort(hidden.begin(), hidden.end(),
                     [](const auto& a, const auto& b) { return base::num::total_less(a.first, b.first); });

    double c = 0;
    for (const auto& [start, end] : hidden) {
        if (c < start) timeline.ranges.emplace_back(c, start);
        c = base::num::max(c, end);
    }
    if (c < duration) timeline.ranges.emplace_back(c, duration);

    double sum = 0;
    for (const auto& [start, end] : timeline.ranges) {
        sum += end - start;
        timeline.before.push_back(sum);
    }
    return timeline;
}

bool Timeline::shows(double t) const {
    size_t i = first_not_before(ranges, t);
    return i < ranges.size() && ranges[i].first <= t;
}

std::vector<std::pair<double, double>> Timeline::skips(double d) const {
    std::vector<std::pair<double, double>> hidden;
    double c = 0;
    for (const auto& [start, end] : ranges) {
        if (c < start) hidden.emplace_back(c, start);
        c = end;
    }
    double last = ranges.empty() ? 0.0 : ranges.back().second;
    if (d > last) hidden.emplace_back(last, d);
    return hidden;
}

double Timeline::duration() const {
    if (before.size() == ranges.size() + 1) return before.back();
    double sum = 0;
    for (const auto& [start, end] : ranges) sum += end - start;
    return sum;
}

double Timeline::shown_before(double t) const {
    // Ranges wholly before t count whole; these are the same partial sums, in the same order,
    // as a walk from the first range, so both ways give the same bits.
    size_t i = first_not_before(ranges, t);
    double sum;
    if (before.size() == ranges.size() + 1) {
        sum = before[i];
    } else {
        sum = 0;
        for (size_t k = 0; k < i; ++k) sum += ranges[k].second - ranges[k].first;
    }
    if (i < ranges.size() && !(t < ranges[i].first)) sum += t - ranges[i].first;
    return sum;
}

double Timeline::recording_time(double shown) const {
    double a = base::num::max(shown, 0.0);
    for (const auto& [start, end] : ranges) {
        double length = end - start;
        if (length > a) return start + a;
        a -= length;
    }
    return ranges.empty() ? 0.0 : ranges.back().second;
}

}  // namespace quillora_core::blanks

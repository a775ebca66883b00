#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/numbers.h"
#include "core/blanks.h"

namespace quillora_core::blanks {

std::vector<Cut> detect(const Loudness& loudness, const BlankParams& params, double duration) {
    std::vector<Cut> pauses;
    const double window = loudness.window;
    if (!(window > 0)) return pauses;
    // Kept as the plain quotient: 1.1 / 0.1 is 11.000000000000002 and so needs 12 windows.
    const uint64_t min_run =
        base::num::saturate<uint64_t>(base::num::max(std::ceil(params.min_pause_secs / window), 1.0));

    const size_t n = loudness.db.size();
    auto close = [&](size_t s, size_t j) {
        if (j - s < min_run) return;
        // A pause at the very start or reaching the end of the levels keeps no margin there.
        double start = s == 0 ? 0.0 : static_cast<double>(s) * window + params.margin_secs;
        double end = j >= n ? duration : base::num::min(static_cast<double>(j) * window - params.margin_secs, duration);
        if (end > start) pauses.push_back({start, end, false});
    };

    bool open = false;
    size_t s = 0;
    for (size_t j = 0; j < n; ++j) {
        // A level equal to the threshold, or NaN, is heard: it ends a pause.
        if (loudness.db[j] < params.threshold_db) {
            if (!open) open = true, s = j;
        } else if (open) {
            open = false;
            close(s, j);
        }
    }
    if (open) close(s, n);
    return pauses;
}

std::vector<Cut> redetect(const std::vector<Cut>& cuts, const Loudness& loudness, const BlankParams& params,
                          double duration) {
    std::vector<Cut> pauses = detect(loudness, params, duration);

    // The kept cuts by start, with the furthest end reached so far: a midpoint lies in some kept
    // cut exactly when a cut starting no later than it reaches past it.
    std::vector<std::pair<double, double>> kept;
    for (const Cut& c : cuts)
        if (c.keep && !std::isnan(c.start) && !std::isnan(c.end)) kept.emplace_back(c.start, c.end);
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> reach;
    reach.reserve(kept.size());
    for (const auto& [start, end] : kept) reach.push_back(reach.empty() ? end : base::num::max(reach.back(), end));

    for (Cut& pause : pauses) {
        double mid = (pause.start + pause.end) * 0.5;
        auto it = std::partition_point(kept.begin(), kept.end(), [mid](const auto& k) { return k.first <= mid; });
        size_t count = static_cast<size_t>(it - kept.begin());
        pause.keep = count > 0 && mid < reach[count - 1];
    }
    return pauses;
}

}  // namespace quillora_core::blanks

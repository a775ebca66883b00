/*
 * Adds and retimes zooms in a list and derives zooms from pointer clicks. insert() relies on the
 * list being sorted by start and keeps it so; set_bounds() leaves the fitting to span::refit with
 * the same minimum length. auto_zoom() builds its own list from clicks, merging as it goes.
 */
#include "core/zoom.h"

#include <algorithm>

#include "base/numbers.h"
#include "core/span.h"

namespace quillora_core::zoom {

Inserted insert(std::vector<Zoom>& zooms, Zoom zoom) {
    // The count of zooms starting no later serves as the index, which holds only for a sorted
    // list.
    size_t index = static_cast<size_t>(
        std::count_if(zooms.begin(), zooms.end(), [&](const Zoom& z) { return !(z.start > zoom.start); }));
    if (index > 0 && zoom.start < zooms[index - 1].end) return {false, index};
    // With zooms at 0-2 and 5-7, a new one at 4-6 is cut to 4-5.
    if (index < zooms.size()) zoom.end = base::num::min(zoom.end, zooms[index].start);
    // Written so that a zoom with a NaN bound is refused too.
    if (!(zoom.end - zoom.start >= min_length)) return {false, index};
    zooms.insert(zooms.begin() + static_cast<std::ptrdiff_t>(index), zoom);
    return {true, index};
}

void set_bounds(std::vector<Zoom>& zooms, size_t i, double start, double end, double duration) {
    span::refit(zooms, i, start, end, duration, min_length);
}

std::vector<Zoom> auto_zoom(const std::vector<events::Click>& clicks, const ZoomParams& params, double duration) {
    struct Working {
        Zoom zoom;
        int clicks = 0;
    };
    std::vector<Working> working;
    for (const events::Click& click : clicks) {
        double start = base::num::max(click.t - params.lead, 0.0);
        double end = base::num::min(click.t + params.hold, duration);
        // With the default settings a click at 10 s gives 9.2 to 11.5. A click at 13 s would start
        // at 12.2, within 12.5, so it joins and moves the end to 14.5.
        if (!working.empty() && start <= working.back().zoom.end + params.gap) {
            // A click past the recording's end still counts in the focus of the zoom it joins.
            Working& last = working.back();
            last.zoom.end = base::num::max(last.zoom.end, end);
            last.clicks += 1;
            float n = static_cast<float>(last.clicks);
            // Running mean without a stored sum: 0.2, then 0.6 gives 0.4, then 0.7 gives 0.5.
            last.zoom.x = last.zoom.x + (click.x - last.zoom.x) / n;
            last.zoom.y = last.zoom.y + (click.y - last.zoom.y) / n;
        } else {
            working.push_back({{start, end, params.scale, click.x, click.y}, 1});
        }
    }
    std::vector<Zoom> zooms;
    // Clicks far enough past the end of the recording leave an empty or reversed span, which is
    // dropped here.
    for (const Working& w : working)
        if (w.zoom.end > w.zoom.start) zooms.push_back(w.zoom);
    return zooms;
}

}  // namespace quillora_core::zoom

/*
 * Folds the project's hidden areas into the few spans the timeline draws, and turns a click on one
 * back into an area. mask_lane sorts the areas by start and joins neighbours in one pass. A span
 * keeps no list of its members, so area_at finds them again by the span's bounds. use_mask_lane
 * holds the last areas and length beside their result and compares against them.
 */
#include "app/editor/preview/mask_lane.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "app/editor/model/doc.h"
#include "app/editor/preview/timeline_rows.h"
#include "ui/hooks.h"

namespace quillora::editor {

using quillora_core::mask::Mask;

std::vector<LaneSpan> mask_lane(const std::vector<Mask>& masks, double length) {
    struct At {
        double start, end;
        size_t index;
    };
    std::vector<At> spans;
    spans.reserve(masks.size());
    // A NaN start would break the ordering std::sort relies on. An end before its start counts as
    // a span of no length.
    for (size_t i = 0; i < masks.size(); ++i)
        if (std::isfinite(masks[i].start) && std::isfinite(masks[i].end))
            spans.push_back({masks[i].start, std::max(masks[i].start, masks[i].end), i});
    std::sort(spans.begin(), spans.end(),
              [](const At& a, const At& b) { return a.start < b.start || (a.start == b.start && a.index < b.index); });
    const double gap = length / lane_cells;
    std::vector<LaneSpan> lane;
    for (const At& a : spans) {
        // With a length of 200 the gap is 0.2: after a span ending at 10, a start of 10.1 joins it
        // and one of 10.3 opens a new item.
        if (!lane.empty() && a.start <= lane.back().end + gap) {
            // A short area inside a long one must not pull the end back: 2 to 3 after 0 to 10
            // leaves 10.
            lane.back().end = std::max(lane.back().end, a.end);
            ++lane.back().count;
        } else {
            lane.push_back({a.start, a.end, a.index, 1, masks[a.index].cover});
        }
    }
    return lane;
}

std::optional<size_t> area_at(const std::vector<Mask>& masks, const LaneSpan& span, double t) {
    std::optional<size_t> holding, nearest;
    double nearest_by = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < masks.size(); ++i) {
        const Mask& m = masks[i];
        if (!(m.start >= span.start && m.end <= span.end)) continue;
        if (m.start <= t && t <= m.end) {
            // Of areas 0 to 10 and 4 to 6, a click at 5 takes the second; equal starts keep the
            // first listed.
            if (!holding || m.start > masks[*holding].start) holding = i;
        } else if (const double by = m.start > t ? m.start - t : t - m.end; by < nearest_by) {
            nearest_by = by;
            nearest = i;
        }
    }
    return holding ? holding : nearest;
}

ui::Memo<std::vector<LaneSpan>> use_mask_lane(const Doc& doc) {
    struct Last {
        std::vector<Mask> masks;
        double length = -1;
        std::vector<LaneSpan> lane;
    };
    auto last = ui::use_once([] { return std::make_shared<Last>(); });
    return ui::use_memo([doc, last] {
        const Project& p = doc.project.read();
        const double length = timeline_length(p);
        if (length != last->length || p.masks != last->masks) {
            last->lane = mask_lane(p.masks, length);
            last->masks = p.masks;
            last->length = length;
        }
        return last->lane;
    });
}

}  // namespace quillora::editor

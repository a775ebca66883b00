#pragma once
// The timeline's hidden-area lane at the resolution it is drawn at: an area that meets no other
// is an item of its own, and areas whose spans overlap or lie closer than a thousandth of the
// timeline are one item, a click on which chooses the area at that moment. A take with an area
// on every frame thus gives the lane at most about a thousand items, however many areas it has.
#include <cstddef>
#include <optional>
#include <vector>

#include "core/mask.h"
#include "ui/signal.h"

namespace quillora::editor {

struct Doc;

// Gaps narrower than the timeline's length over this many are not drawn apart.
inline constexpr double lane_cells = 1000;

struct LaneSpan {
    double start = 0, end = 0;
    size_t first = 0;  // the area it begins with (the earliest; the first listed among equals)
    size_t count = 1;  // areas in it
    quillora_core::mask::Cover cover = quillora_core::mask::Cover::Solid;  // of `first`
    bool operator==(const LaneSpan&) const = default;
};

// The lane's items in time order, for a timeline `length` seconds long. Areas whose times aren't
// numbers are left out.
std::vector<LaneSpan> mask_lane(const std::vector<quillora_core::mask::Mask>& masks, double length);

// The area a click at recording time `t` on `span` means: of those in it whose span holds t, the
// one that began last; else the nearest. None when the span no longer holds any area.
std::optional<size_t> area_at(const std::vector<quillora_core::mask::Mask>& masks, const LaneSpan& span, double t);

// Hook: the lane of the document's hidden areas, made again only when the areas or the length
// change (a slider elsewhere leaves it as it was).
ui::Memo<std::vector<LaneSpan>> use_mask_lane(const Doc& doc);

}  // namespace quillora::editor

#pragma once
// The timeline's rows under the preview (pauses, zooms, songs, hidden areas, clips). Items carry
// no state of their own: every render rebuilds them from the document and the selections; the
// hidden areas come as their lane (mask_lane.h), and the stage's boxes are stage_masks.h's.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/editor/model/doc.h"
#include "app/editor/model/selection.h"
#include "app/editor/preview/mask_lane.h"
#include "ui/ui.h"

namespace quillora::editor {

using Range = std::pair<double, double>;

// The length every timeline position is measured against: the duration, at least 0.001 s.
double timeline_length(const Project& project);

// "left:{}%;width:{}%" of the stretch start … end on a timeline of `length` seconds.
std::string placement(double start, double end, double length);

// A click on a zoom, song or hidden-area item: the other kinds' selections are cleared, and
// this kind's is set to `index`, or cleared when it held `index` already.
enum class Kind { Zoom, Music, Mask };
void select_item(const Selection& selection, Kind kind, size_t index);
// A click on a clip: the other kinds' selections are cleared and the clip stays selected.
void select_clip(const Selection& selection, Range clip);

// What the rows are drawn from; a project change elsewhere (a style slider) leaves it equal, so
// the rows are not rebuilt.
struct TimelineRowsProps {
    Doc doc;
    Selection selection;
    double length = 0.001;
    bool cutting = false;  // the project has pause settings
    std::vector<quillora_core::blanks::Cut> cuts;
    std::vector<quillora_core::zoom::Zoom> zooms;
    std::vector<quillora_core::music::Music> music;
    std::vector<LaneSpan> mask_lane;                               // the hidden areas as drawn
    std::optional<std::pair<size_t, quillora_core::mask::Mask>> chosen_mask;  // the selected area
    std::vector<Range> clips;
    std::vector<Range> removed;
    std::optional<size_t> zoom, song, mask;  // the selections as they are
    std::optional<Range> clip;
    bool operator==(const TimelineRowsProps&) const = default;
};

// `mask_lane` is the document's, as `use_mask_lane` keeps it.
TimelineRowsProps timeline_rows_props(const Doc& doc, const Selection& selection, const std::vector<LaneSpan>& mask_lane);

// The lanes, in order: pauses (only while cutting), zooms, songs, hidden areas, clips. The
// selected hidden area is also drawn on its own over the item that holds it.
ui::Node TimelineRows(const TimelineRowsProps& props);

}  // namespace quillora::editor

/*
 * Draws the controls of one hidden area: how it is covered, when it starts and ends, and buttons
 * to jump to it, delete it or finish. Values are read from the project at each draw, and edits go
 * out through `items` with the area's index, so the panel keeps no state of its own.
 */
#include "app/editor/panels/mask_panel.h"

#include <string>

#include "app/editor/model/item_edits.h"
#include "app/editor/panels/panel_numbers.h"
#include "app/editor/panels/slider.h"

namespace quillora::editor::panels {

using namespace ui;
using quillora_core::mask::Cover;

namespace {

struct CoverChoice {
    const char* text;
    Cover cover;
};
// The buttons appear in this order.
constexpr CoverChoice covers[] = {{"Solid box", Cover::Solid}, {"Blur", Cover::Blur}};

constexpr const char* move_hint =
    "Drag it on the video to move it, or by a corner to resize it. It stays over the same part of the screen, so "
    "play it through to check that what it hides doesn't move out from under it.";
constexpr const char* cover_hint =
    "A solid box leaves nothing to recover; a blur can give away short text or numbers. Only the exported video is "
    "covered, not your recording in the take's folder, what you say, or the captions.";

}  // namespace

Node MaskPanel(const MaskPanelProps& props) {
    const Doc doc = props.doc;
    const auto selection = props.selection;
    const size_t i = props.index;
    const Project& project = doc.project.read();
    // The screen shows the panel only for an existing area; see the zoom panel.
    if (i >= project.masks.size()) return div(cls("mask-panel"));
    // A reference into the project as read for this draw. The handlers run later, so they copy the
    // times and the index instead of holding `m`.
    const auto& m = project.masks[i];
    // The upper limit of both sliders; neither is bounded by the area's other end.
    const double duration = project.duration;

    std::vector<Node> choices;
    for (const auto& c : covers) {
        const Cover cover = c.cover;
        choices.push_back(button(cls(m.cover == cover ? "on" : ""),
                                 on_click([doc, i, cover] { items::mask_cover(doc, i, cover); }), std::string(c.text)));
    }
    // Each edit sends both ends, so the callback carries the other one as drawn now. For an area
    // from 2 to 5, dragging Start to 3 calls `mask_start` with 3 and 5. These are built anew at
    // each draw, since one kept from an earlier draw would send an outdated end.
    const Callback<void(double)> start([doc, i, end = m.end](double v) { items::mask_start(doc, i, v, end); });
    // The mirror case: dragging End to 6 on the same area sends 2 and 6.
    const Callback<void(double)> end([doc, i, start = m.start](double v) { items::mask_end(doc, i, start, v); });

    return div(cls("mask-panel"), h2("Hidden area " + std::to_string(i + 1)),
               div(cls("field"), span("Cover"), div(cls("segmented"), choices)),
               div(component(Slider, {doc, "Start", m.start, 0, duration, 0.05, seconds_text(m.start), start}),
                   component(Slider, {doc, "End", m.end, 0, duration, 0.05, seconds_text(m.end), end})),
               div(cls("buttons"), button(on_click([s = m.start] { items::go_to_start(s); }), "Go to start"),
                   button(cls("danger"), title("\u232B"),
                          on_click([doc, selection, i] { items::delete_mask(doc, selection, i); }), "Delete"),
                   button(on_click([selection] { items::done(selection); }), "Done")),
               p(cls("hint"), move_hint), p(cls("hint"), cover_hint));
}

}  // namespace quillora::editor::panels

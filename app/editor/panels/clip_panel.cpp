/*
 * Shows one clip's number, its times and whether it is left out, with buttons that act on it. A
 * clip is known by its start and end, not by an index, so its number comes from searching the
 * clips that the splits make, and its removed state is looked up with the same two times.
 */
#include "app/editor/panels/clip_panel.h"

#include <cstdio>
#include <string>

#include "app/editor/model/item_edits.h"
#include "app/editor/panels/clock_text.h"
#include "core/clips.h"

namespace quillora::editor::panels {

using namespace ui;

namespace {

constexpr const char* keys_hint =
    "S splits at the playhead. [ leaves out everything before it, ] everything after. Undo puts things back.";

}  // namespace

std::string clip_text(double start, double end, bool removed) {
    char length[64];
    // Taken from the exact times, not the clock texts: 59.9 to 125.5 gives "65.6", though "0:59"
    // and "2:05" lie 66 s apart.
    std::snprintf(length, sizeof length, "%.1f", end - start);
    return minutes_clock(start) + " \u2013 " + minutes_clock(end) + " \u00B7 " + length + " s" +
           (removed ? " \u00B7 left out of the video" : "");
}

Node ClipPanel(const ClipPanelProps& props) {
    const Doc doc = props.doc;
    const auto selection = props.selection;
    const items::Range range{props.start, props.end};
    const Project& project = doc.project.read();
    const auto all = quillora_core::clips::clips(project.splits, project.duration);
    // Stays 1 if no clip matches.
    size_t number = 1;
    for (size_t i = 0; i < all.size(); ++i) {
        // Compares doubles exactly, so a rounded start or end in the props would miss its clip.
        if (all[i] == range) {
            number = i + 1;
            break;
        }
    }
    const bool removed = quillora_core::clips::is_removed(project.removed, range.first, range.second);

    return div(cls("clip-panel"), h2("Clip " + std::to_string(number)),
               p(cls("hint"), clip_text(range.first, range.second, removed)),
               div(cls("buttons"),
                   button(cls(removed ? "primary" : "danger"), title("\u232B"),
                          on_click([doc, range] { items::toggle_clip(doc, range); }), removed ? "Put back" : "Remove"),
                   button(on_click([s = range.first] { items::go_to_start(s); }), "Go to start"),
                   button(on_click([selection] { items::done(selection); }), "Done")),
               p(cls("hint"), keys_hint));
}

}  // namespace quillora::editor::panels

/*
 * Titles the selected clip with its place among the clips that the project's splits and duration
 * give.
 */
#include "app/editor/clip_panel.h"

#include <string>

#include "core/clips.h"

namespace quillora::editor::panels {

ui::Node ClipPanel(const ClipPanelProps& props) {
    const Project& p = props.doc.project.read();
    const auto all = quillora_core::clips::clips(p.splits, p.duration);
    // Stays 1 when no clip has exactly these ends.
    size_t number = 1;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].first == props.start && all[i].second == props.end) number = i + 1;
    return ui::div(ui::cls("clip-panel"), ui::h2("Clip " + std::to_string(number)));
}

}  // namespace quillora::editor::panels

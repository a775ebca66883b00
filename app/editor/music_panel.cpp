/*
 * Builds a bare panel holding just a heading, which counts from 1.
 */
#include "app/editor/music_panel.h"

#include <string>

namespace quillora::editor::panels {

ui::Node MusicPanel(const MusicPanelProps& props) {
    return ui::div(ui::cls("music-panel"), ui::h2("Music " + std::to_string(props.index + 1)));
}

}  // namespace quillora::editor::panels

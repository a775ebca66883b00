/*
 * Builds a div with just a heading that counts from one: index 0 gives "Zoom 1".
 */
#include "app/editor/zoom_panel.h"

#include <string>

namespace quillora::editor::panels {

ui::Node ZoomPanel(const ZoomPanelProps& props) {
    return ui::div(ui::cls("zoom-panel"), ui::h2("Zoom " + std::to_string(props.index + 1)));
}

}  // namespace quillora::editor::panels

/*
 * Shows a heading that counts from one, so index 0 reads "Hidden area 1".
 */
#include "app/editor/mask_panel.h"

#include <string>

namespace quillora::editor::panels {

ui::Node MaskPanel(const MaskPanelProps& props) {
    return ui::div(ui::cls("mask-panel"), ui::h2("Hidden area " + std::to_string(props.index + 1)));
}

}  // namespace quillora::editor::panels

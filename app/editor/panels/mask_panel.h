#pragma once
// The side column's panel of the selected hidden area.
#include <cstddef>
#include <optional>

#include "app/editor/model/doc.h"
#include "ui/ui.h"

namespace quillora::editor::panels {

struct MaskPanelProps {
    Doc doc;
    ui::Signal<std::optional<size_t>> selection;  // the editor screen's hidden-area selection
    size_t index = 0;  // an existing hidden area of the current project
    bool operator==(const MaskPanelProps&) const = default;
};

ui::Node MaskPanel(const MaskPanelProps& props);

}  // namespace quillora::editor::panels

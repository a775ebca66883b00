#pragma once
// The side column's panel of the selected zoom.
#include <cstddef>
#include <optional>

#include "app/editor/model/doc.h"
#include "ui/ui.h"

namespace quillora::editor::panels {

struct ZoomPanelProps {
    Doc doc;
    ui::Signal<std::optional<size_t>> selection;  // the editor screen's zoom selection
    size_t index = 0;  // an existing zoom of the current project
    bool operator==(const ZoomPanelProps&) const = default;
};

ui::Node ZoomPanel(const ZoomPanelProps& props);

}  // namespace quillora::editor::panels

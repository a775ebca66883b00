#pragma once
// The side column's panel of the selected clip.
#include <optional>
#include <utility>

#include "app/editor/doc.h"
#include "ui/ui.h"

namespace quillora::editor::panels {

struct ClipPanelProps {
    Doc doc;
    ui::Signal<std::optional<std::pair<double, double>>> selection;  // the editor screen's clip selection
    double start = 0, end = 0;  // one of the current clips, both ends exactly
    bool operator==(const ClipPanelProps&) const = default;
};

ui::Node ClipPanel(const ClipPanelProps& props);

}  // namespace quillora::editor::panels

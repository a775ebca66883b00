#pragma once
// The side column's panel of the selected clip.
#include <optional>
#include <string>
#include <utility>

#include "app/editor/model/doc.h"
#include "ui/ui.h"

namespace quillora::editor::panels {

struct ClipPanelProps {
    Doc doc;
    ui::Signal<std::optional<std::pair<double, double>>> selection;  // the editor screen's clip selection
    double start = 0, end = 0;  // one of the current clips, both ends exactly
    bool operator==(const ClipPanelProps&) const = default;
};

ui::Node ClipPanel(const ClipPanelProps& props);

// "0:59 – 2:05 · 65.6 s", then " · left out of the video" for a removed clip.
std::string clip_text(double start, double end, bool removed);

}  // namespace quillora::editor::panels

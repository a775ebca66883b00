#pragma once
// The side column's panel while nothing on the timeline is selected: the output's frame shape,
// the background behind the recording card, the card's padding and corners, the cursor, the
// shadow and the click ring; then the editor's keyboard hint.
#include <filesystem>
#include <optional>
#include <string>

#include "app/editor/model/doc.h"
#include "ui/ui.h"

namespace quillora::editor::panels {

struct StylePanelProps {
    std::filesystem::path folder;  // the take's; a chosen picture is copied in
    std::optional<std::string> picture_url;  // the background picture as served, after the media URL rule
    Doc doc;
    bool operator==(const StylePanelProps&) const = default;
};

ui::Node StylePanel(const StylePanelProps& props);

// How the sliders write their values: "6%", "1.5%", "1.5×", "0.08 s".
std::string padding_text(float padding);
std::string corners_text(float radius);
std::string cursor_size_text(float scale);
std::string smoothing_text(double seconds);

}  // namespace quillora::editor::panels

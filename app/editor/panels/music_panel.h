#pragma once
// The side column's panel of the selected song piece.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "app/editor/model/doc.h"
#include "app/editor/model/measure.h"
#include "ui/ui.h"

namespace quillora::editor::panels {

struct MusicPanelProps {
    std::filesystem::path folder;  // the take's
    Doc doc;
    ui::Signal<std::optional<size_t>> selection;  // the editor screen's music selection
    ui::Signal<Measure> measure;                  // the take's loudness
    size_t index = 0;  // an existing piece of the current project
    bool operator==(const MusicPanelProps&) const = default;
};

ui::Node MusicPanel(const MusicPanelProps& props);

// How long the piece plays once cuts and the speed are applied: "plays for 12.5 s of the video",
// or "all of it is cut from the video" when none of it is placed.
std::string plays_for_text(const Project& project, size_t index);

}  // namespace quillora::editor::panels

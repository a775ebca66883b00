#pragma once
// The side column's pauses panel, always shown below the selection or style panel: cutting the
// silent pauses on and off, the settings that find them, and what that leaves of the video.
#include <filesystem>
#include <string>

#include "app/editor/model/doc.h"
#include "app/editor/model/measure.h"
#include "ui/ui.h"

namespace quillora::editor::panels {

struct BlanksPanelProps {
    std::filesystem::path folder;  // the take's
    Doc doc;
    ui::Signal<Measure> measure;  // the take's loudness, shared with the music and noise panels
    bool operator==(const BlanksPanelProps&) const = default;
};

ui::Node BlanksPanel(const BlanksPanelProps& props);

// "2 cuts · 0:20 → 0:16. The hatched stretches …": the pauses cut (those not kept), the
// recording's length and the length shown once they and removed clips are left out, before the
// speed.
std::string blanks_summary(const Project& project);

}  // namespace quillora::editor::panels

#pragma once
// The editor screen of one take: the live preview stage, the transport bar with the edit
// buttons, the timeline, the side column and the song picker. It owns every piece of the take's
// editor state, wires the preview and the actions, takes in outside changes of `project.json`
// every 2 s, and settles an edit under way when it goes.
#include <filesystem>
#include <memory>

#include "app/editor/model/doc.h"
#include "app/editor/model/measure.h"
#include "app/editor/model/pointer_log.h"
#include "ui/ui.h"

namespace quillora::editor {

struct LoadedProps {
    std::filesystem::path folder;  // the take's
    Project project;               // as loaded
    Measure measure;               // from the loudness cache, as loaded
    LogSignal log;                 // empty until the pointer log is read
    bool operator==(const LoadedProps&) const = default;
};

ui::Node Loaded(const LoadedProps& props);

// "1", "1.25", "1.5", "2" and "3", the speeds on offer.
inline constexpr double speeds[] = {1, 1.25, 1.5, 2, 3};

}  // namespace quillora::editor

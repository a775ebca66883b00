#pragma once
// The editor screen's look for outside changes of the take's `project.json`: every two seconds,
// while no edit is under way, the file is read on a worker when it may have changed, so a large
// project never holds the window while it is read and parsed.
#include <chrono>

#include "app/editor/model/doc.h"
#include "ui/task.h"

namespace quillora::editor {

inline constexpr std::chrono::seconds reload_every{2};

ui::Task keep_reloaded(Doc doc);

}  // namespace quillora::editor

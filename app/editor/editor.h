#pragma once
// The take editor, mounted by the root view for the selected take and made anew for another
// one. It loads the take's document and pointer log once; an unreadable document shows why in
// place of the screen. A recording whose process ended before it made the document gets one
// made from its files first, off the UI thread; a recovered take whose sound is still apart is
// tried again, and why it is apart is told once.
#include <filesystem>
#include <functional>
#include <string>

#include "ui/ui.h"

namespace quillora::editor {

// How the window tells what became of a take the editor recovered, when a window offers it.
struct TakeTold {
    std::function<void(const std::filesystem::path& take, const std::string& text)> tell;
};

struct EditorProps {
    std::filesystem::path folder;  // the take's
    bool operator==(const EditorProps&) const = default;
};

ui::Node Editor(const EditorProps& props);

}  // namespace quillora::editor

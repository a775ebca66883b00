#pragma once
// The take editor, mounted by the root view for the selected take. Stand-in until the editor
// exists: it names the take, or says why its project can't be read.
#include <filesystem>

#include "ui/ui.h"

namespace quillora::editor {

struct EditorProps {
    std::filesystem::path folder;
    bool operator==(const EditorProps&) const = default;
};

ui::Node Editor(const EditorProps& props);

}  // namespace quillora::editor

#pragma once
// The assistant dialog: how to use Quillora from an assistant. Stand-in until the dialog
// exists: it shows nothing.
#include "ui/ui.h"

namespace quillora::mcp::dialog {

// True while the assistant dialog is shown; provided by the root view.
struct McpOpen {
    ui::Signal<bool> open;
};

inline ui::Node McpDialog() { return ui::Node{}; }

}  // namespace quillora::mcp::dialog

#pragma once
// The assistant dialog: the kit's connect window with the application's texts and the one
// setting that belongs to the connection, whether assistants may start recordings.
#include "ui/node.h"
#include "ui/signal.h"

namespace quillora::mcp::dialog {

// True while the assistant dialog is shown; provided by the root view, set by the header's
// MCP button and cleared when the dialog closes.
struct McpOpen {
    ui::Signal<bool> open;
};

// Nothing while `McpOpen` is false. Reads `McpOpen` and the settings signal from context.
ui::Node McpDialog();

}  // namespace quillora::mcp::dialog

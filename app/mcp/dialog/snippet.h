#pragma once
// A piece of text in a code block with a button that puts it on the system clipboard.
#include <string>

#include "ui/node.h"

namespace quillora::mcp::dialog {

struct SnippetProps {
    std::string text;

    bool operator==(const SnippetProps&) const = default;
};

// "Copy" turns into "Copied ✓" once the clipboard took the text and back into "Copy" when a
// later copy fails; there is no timer.
ui::Node Snippet(const SnippetProps& props);

}  // namespace quillora::mcp::dialog

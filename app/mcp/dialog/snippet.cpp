/*
 * Renders text beside a button whose label follows `copied`, the signal that a click sets to the
 * result of its clipboard write.
 */
#include "app/mcp/dialog/snippet.h"

#include "ui/ui.h"

namespace quillora::mcp::dialog {

using namespace ui;

Node Snippet(const SnippetProps& props) {
    auto copied = use_signal(false);
    return div(cls("mcp-snippet-wrap"), pre(cls("mcp-snippet"), props.text),
               button(cls("mcp-copy"), on_click([copied, text = props.text] { copied.set(copy_text(text)); }),
                      copied.read() ? "Copied \u2713" : "Copy"));
}

}  // namespace quillora::mcp::dialog

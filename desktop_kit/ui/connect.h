#pragma once
// The window that tells the person how to connect assistants to the tool server: the desktop
// assistant's configuration entry and file, the command lines for Claude Code and Codex, a
// sentence to try and a note on other clients. Drawn over the main window.
#include <optional>
#include <string>

#include "ui/callback.h"
#include "ui/node.h"

namespace desktop_kit::ui::connect {

struct ConnectWindowProps {
    std::string intro;                 // the first paragraph
    std::string try_it;                // shown after "Ask: "
    std::optional<std::string> note;   // before the closing note
    ::ui::Node children;               // after the first paragraph
    ::ui::Callback<void()> on_close;   // backdrop, "×" and Escape

    bool operator==(const ConnectWindowProps&) const = default;
};

struct SnippetProps {
    std::string text;

    bool operator==(const SnippetProps&) const = default;
};

// The window's rules and the snippet's, one style element each.
const std::string& stylesheet();
const std::string& snippet_stylesheet();

// The page script that copies `text`: the web clipboard, else a hidden text area and the
// document's copy command. The text sits in it as a JSON string literal.
std::string copy_script(const std::string& text);

::ui::Node ConnectWindow(const ConnectWindowProps& props);
// A code block with a "Copy" button that reads "Copied ✓" once clicked, for as long as it lives.
::ui::Node Snippet(const SnippetProps& props);

}  // namespace desktop_kit::ui::connect

#pragma once
// The maker's common window header (settings, "MCP" and "Feedback" at its right end), the
// toolbar row under it and the AI region's badge. They keep no state: clicks call the
// callbacks the application passes in; "Feedback" opens its page in the person's browser.
#include <optional>
#include <string>

#include "ui/callback.h"
#include "ui/node.h"

namespace desktop_kit::ui::header {

struct HeaderProps {
    std::optional<::ui::Node> settings_button;  // shown in place of the gear button
    ::ui::Callback<void()> on_settings;          // the gear button
    std::optional<::ui::Callback<void()>> on_mcp;  // when given, an "MCP" button calls it
    std::optional<::ui::Node> trailing;           // after "Feedback"
    // Told, in a sentence for the person, why "Feedback" opened nothing (no opener installed).
    std::optional<::ui::Callback<void(std::string)>> on_feedback_failed;

    bool operator==(const HeaderProps&) const = default;
};

struct ToolbarProps {
    ::ui::Node children;

    bool operator==(const ToolbarProps&) const = default;
};

struct ModelBadgeProps {
    std::string label;                  // accessible name and the tooltip's first half
    std::optional<std::string> region;  // an AI region id; none or an unknown id: a grey flag
    std::string title;                  // the tooltip's second half
    ::ui::Callback<void()> onclick;

    bool operator==(const ModelBadgeProps&) const = default;
};

// The kit stylesheet text: the root's --kit-header-h and --kit-toolbar-h, the header, the
// toolbar and their controls, then the settings window's rules.
const std::string& stylesheet();

// A style element with the kit stylesheet, then the 44-pixel header bar. The display name and
// the feedback address are read from the application record at each render.
::ui::Node Header(const HeaderProps& props);
// A style element with the kit stylesheet, then the 38-pixel row of class "kit-toolbar".
::ui::Node Toolbar(const ToolbarProps& props);
// A header button showing the region's flag; it relies on the header's stylesheet.
::ui::Node ModelBadge(const ModelBadgeProps& props);

}  // namespace desktop_kit::ui::header

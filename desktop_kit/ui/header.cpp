/*
 * Builds the window's top bar, the row under it and the region badge as plain functions from props
 * to nodes. Header and Toolbar each bring the shared stylesheet along, so either works without the
 * other; ModelBadge brings none and has to stand inside one of those bars to be styled. Optional
 * parts fall back to a default button or to an empty node.
 */
#include "desktop_kit/ui/header.h"

#include "desktop_kit/foundation/app.h"
#include "desktop_kit/services/browser.h"
#include "desktop_kit/services/feedback.h"
#include "desktop_kit/ui/flag.h"
#include "ui/html.h"

namespace desktop_kit::ui::header {

using ::ui::attr;
using ::ui::cls;
using ::ui::Node;
using ::ui::title;

namespace {

constexpr const char* HUB = "M12 15a3 3 0 100-6 3 3 0 000 6z";
// The pieces join into one path, and some breaks fall inside a number ("-1." and "82" make -1.82),
// so no space may be added at the seams.
constexpr const char* TEETH =
    "M19.4 15a1.65 1.65 0 00.33 1.82l.06.06a2 2 0 11-2.83 2.83l-.06-.06a1.65 1.65 0 00-1.82-.33 1.65 1.65 0 "
    "00-1 1.51V21a2 2 0 11-4 0v-.09A1.65 1.65 0 009 19.4a1.65 1.65 0 00-1.82.33l-.06.06a2 2 0 11-2.83-2.83l.06-"
    ".06A1.65 1.65 0 004.68 15a1.65 1.65 0 00-1.51-1H3a2 2 0 110-4h.09A1.65 1.65 0 004.6 9a1.65 1.65 0 00-.33-1."
    "82l-.06-.06a2 2 0 112.83-2.83l.06.06A1.65 1.65 0 009 4.68a1.65 1.65 0 001-1.51V3a2 2 0 114 0v.09a1.65 1.65 "
    "0 001 1.51 1.65 1.65 0 001.82-.33l.06-.06a2 2 0 112.83 2.83l-.06.06A1.65 1.65 0 0019.4 9a1.65 1.65 0 001.51 "
    "1H21a2 2 0 110 4h-.09a1.65 1.65 0 00-1.51 1z";

// Gives an empty name when there is no application record, so the tooltips can be built either
// way.
std::string display_name() {
    const app::App* app = app::app();
    return app ? std::string(app->name) : std::string();
}

Node gear(const ::ui::Callback<void()>& on_settings) {
    return ::ui::button(cls("kit-btn kit-icon"), title("Settings"), attr("aria-label", "Settings"),
                        ::ui::on_click(on_settings),
                        ::ui::svg(attr("viewBox", "0 0 24 24"), attr("aria-hidden", "true"),
                                  ::ui::path(attr("d", HUB)), ::ui::path(attr("d", TEETH))));
}

}  // namespace

Node Header(const HeaderProps& props) {
    std::string name = display_name();
    // Read once per render, so the link's href and its click handler use the same address.
    const std::string address = feedback::contact_url();
    return ::ui::fragment_of(
        ::ui::style(stylesheet()),
        ::ui::header(
            cls("kit-header"),
            ::ui::div(cls("kit-right"),
                      props.settings_button ? *props.settings_button : gear(props.on_settings),
                      props.on_mcp ? ::ui::button(cls("kit-btn"),
                                                  title("Use " + name + " from Claude Desktop or Claude Code"),
                                                  ::ui::on_click(*props.on_mcp), "MCP")
                                   : Node{},
                      ::ui::element("a", cls("kit-btn"), attr("href", address), attr("target", "_blank"),
                                    title("Ideas, bugs, questions: send them to the person who makes " + name),
                                    // Opened here, not by the window's navigation, so that a
                                    // failure reaches the person.
                                    ::ui::prevent_default("click"),
                                    ::ui::on_click([address, told = props.on_feedback_failed] {
                                        // The handler owns copies of the address and the callback,
                                        // since a click comes long after the props of this render
                                        // were passed in. A failure is dropped when no callback
                                        // was given.
                                        auto opened = browser::open_address(address);
                                        if (!opened && told) (*told)(opened.error().text);
                                    }),
                                    "Feedback"),
                      props.trailing ? *props.trailing : Node{})));
}

Node Toolbar(const ToolbarProps& props) {
    return ::ui::fragment_of(::ui::style(stylesheet()), ::ui::div(cls("kit-toolbar"), props.children));
}

Node ModelBadge(const ModelBadgeProps& props) {
    // The flag is hidden from assistive technology, so the label is also set as the accessible
    // name. A label "Fast" with the title "Europe" gives the tooltip "Fast — Europe".
    return ::ui::button(cls("kit-btn kit-icon kit-model"), title(props.label + " \u2014 " + props.title),
                        attr("aria-label", props.label), ::ui::on_click(props.onclick),
                        ::ui::component(flag::RegionFlag, {props.region.value_or("")}));
}

}  // namespace desktop_kit::ui::header

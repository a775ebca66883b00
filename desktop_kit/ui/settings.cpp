/*
 * Builds the settings dialog and the general section it ends with. SettingsWindow sends backdrop
 * clicks, the close button and Escape to the same on_close callback and keeps no open state of its
 * own. SettingsGeneral is mounted as a separate component that gets only the theme, and it changes
 * the look through that shared theme.
 */
#include "desktop_kit/ui/settings.h"

#include "desktop_kit/foundation/app.h"
#include "desktop_kit/ui/escape.h"
#include "desktop_kit/ui/header.h"
#include "ui/html.h"

namespace desktop_kit::ui::settings {

using ::ui::cls;
using ::ui::div;
using ::ui::Node;
using ::ui::on_click;
using ::ui::span;

Node SettingsWindow(const SettingsWindowProps& props) {
    // The callback is captured by value, since props is only a reference and the Escape handler
    // can run long after this call returns.
    escape::use_escape([on_close = props.on_close] { on_close(); });
    // The panel sits inside the backdrop, so it stops its own clicks from bubbling; without that,
    // a click on any setting would reach the backdrop's handler and close the window.
    return ::ui::fragment_of(
        ::ui::style(header::stylesheet()),
        div(cls("kit-set-backdrop"), on_click(props.on_close),
            div(cls("kit-set-window"), ::ui::attr("role", "dialog"), ::ui::attr("aria-modal", "true"), on_click([](::ui::Event& e) { e.stop_propagation(); }),
                div(cls("kit-set-head"), ::ui::h2("Settings"),
                    ::ui::button(cls("kit-set-close"), ::ui::title("Close (Esc)"), on_click(props.on_close), "\u00d7")),
                props.children,
                ::ui::component(SettingsGeneral, {props.theme}))));
}

Node SettingsGeneral(const SettingsGeneralProps& props) {
    theme::Theme theme = props.theme;
    // This is the look as of this render, used to mark the active button; the handlers below ask
    // the signal again at the press.
    bool light = theme.light.read();
    const app::App* app = app::app();
    std::string name = app ? std::string(app->name) : std::string();
    std::string version = app ? std::string(app->version) : std::string();
    // Only a switch toggles: pressing the current look's button changes nothing.
    auto dark = [theme] {
        if (theme.light.peek()) theme.toggle();
    };
    auto bright = [theme] {
        if (!theme.light.peek()) theme.toggle();
    };
    return ::ui::fragment_of(
        ::ui::style(header::stylesheet()),
        div(cls("kit-set-general"),
            div(cls("kit-set-row"), span(cls("kit-set-label"), "Appearance"),
                div(cls("kit-set-seg"), ::ui::button(cls(light ? "" : "kit-on"), on_click(dark), "Dark"),
                    ::ui::button(cls(light ? "kit-on" : ""), on_click(bright), "Light"))),
            version.empty() ? Node{}
                            : div(cls("kit-set-row"), span(cls("kit-set-label"), "Version"),
                                  span(cls("kit-set-muted"), name + " v" + version))));
}

}  // namespace desktop_kit::ui::settings

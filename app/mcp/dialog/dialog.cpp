/*
 * Shows the dialog about working with assistants, including the checkbox that lets them record the
 * screen. McpDialog gives an empty node while the open signal is false and otherwise shows Shown
 * with the shared signals. A click on the checkbox changes the settings signal, then saves it; if
 * saving fails, the old value is put back and the error appears under the box. Closing the window
 * just sets the open signal to false.
 */
#include "app/mcp/dialog/dialog.h"

#include <optional>
#include <string>

#include "app/shell/settings.h"
#include "desktop_kit/ui/connect.h"
#include "ui/ui.h"

namespace quillora::mcp::dialog {

using namespace ui;
using settings::Settings;

namespace {

constexpr const char* intro =
    "Ask Claude to polish your takes: add or tighten zooms, cut the pauses, trim the start and end, change the "
    "background or the frame's shape, and export an MP4 or a GIF. An open take shows its changes within a couple of "
    "seconds, and Ctrl+Z takes them back.";
constexpr const char* try_it =
    "\u201cCut the pauses in my last take, make it 16:9 and export a GIF.\u201d With recording on: \u201cRecord a "
    "30-second demo of the export dialog in the browser and make it a GIF.\u201d";
// The countdown, the tray item and the 10 minutes describe how recording behaves, so a change
// there has to be repeated in this text.
constexpr const char* recording_hint =
    "So it can make a whole demo by itself: start recording, use the app, stop and polish. The tray icon counts down "
    "first, shows who is recording, and Stop Recording there stops it at any time. A recording started this way stops "
    "by itself after 10 minutes unless asked for longer.";

struct ShownProps {
    Signal<bool> open;
    Signal<Settings> settings;
    bool operator==(const ShownProps&) const = default;
};

// The open dialog; its save error lives as long as one opening.
Node Shown(const ShownProps& props) {
    auto error = use_signal<std::optional<std::string>>(std::nullopt);
    auto settings = props.settings;
    auto changed = [settings, error](Event& e) {
        const bool before = settings.peek().allow_mcp_recording;
        {
            // The block ends the write before the settings are read again for saving.
            auto s = settings.write();
            s->allow_mcp_recording = e.checked;
        }
        // The remote handler reads the file, not this signal: a box that shows a value the file
        // doesn't hold would tell the person something assistants don't obey.
        auto saved = settings.peek().save();
        if (saved) {
            error.set(std::nullopt);
            return;
        }
        {
            auto s = settings.write();
            // Just this one field is put back, not a copy of the whole settings, so the other
            // fields are left as they are.
            s->allow_mcp_recording = before;
        }
        error.set("Couldn't save this setting: " + saved.error().text);
    };
    auto children = fragment_of(
        label(cls("check"),
              input(type("checkbox"), checked(settings.read().allow_mcp_recording), on_change(changed)),
              "Let Claude or Codex record the screen"),
        error.read() ? p(cls("kit-connect-hint error"), *error.read()) : Node{},
        p(cls("kit-connect-hint"), recording_hint));
    return component(desktop_kit::ui::connect::ConnectWindow,
                     desktop_kit::ui::connect::ConnectWindowProps{intro, try_it, std::nullopt, children,
                                                                  Callback<void()>([open = props.open] { open.set(false); })});
}

}  // namespace

Node McpDialog() {
    auto open = use_context<McpOpen>().open;
    // Both contexts are fetched before the early return, so the same calls are made whether the
    // dialog is open or closed.
    auto settings = use_context<Signal<Settings>>();
    if (!open.read()) return Node{};
    return component(Shown, ShownProps{open, settings});
}

}  // namespace quillora::mcp::dialog

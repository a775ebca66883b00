/*
 * Turns two signals into one of three results: no path in `old_app` gives an empty node, a path
 * alone gives the offer, and a path with an error gives the failure text. The button handlers
 * write those signals, which redraws the banner in its next form. Dismiss, Keep and a successful
 * move all take it away by clearing `old_app`.
 */
#include "app/window/views/banner.h"

#include "app/window/old_app.h"

namespace quillora::views::banner {

using namespace ui;

Node old_app_banner(Signal<std::optional<std::filesystem::path>> old_app, Signal<std::optional<std::string>> old_app_error,
                    Signal<settings::Settings> settings, const platform::Calls& calls) {
    const auto& bundle = old_app.read();
    if (!bundle) return Node{};
    const auto& error = old_app_error.read();
    auto dismiss = button(cls("kit-banner-close"), title("Dismiss"), on_click([=] { old_app.set(std::nullopt); }),
                          "\u00D7");
    if (error) {
        auto where = *bundle;
        return div(cls("kit-banner"),
                   span(cls("kit-banner-text"),
                        "Couldn't move Tarnwick to the Trash (" + *error + "). Drag it there from Files."),
                   button(cls("kit-banner-link"), on_click([=] {
                              if (calls.reveal) calls.reveal(where, nullptr);
                          }),
                          "Show in Folder"),
                   dismiss);
    }
    auto move = [=, where = *bundle] {
        auto system = old_app::system();
        // The window's own trash call, when there is one, replaces the default before the removal
        // runs.
        if (calls.trash) system.trash = calls.trash;
        auto removed = old_app::remove(where, system);
        if (removed) {
            old_app.set(std::nullopt);
        } else {
            // `old_app` keeps its path here, so the banner stays up and switches to the reason.
            old_app_error.set(removed.error().text);
        }
    };
    auto keep = [=] {
        {
            // The inner block ends the write handle before `peek()` reads the same signal for the
            // save.
            auto s = settings.write();
            s->keep_old_app = true;
        }
        (void)settings.peek().save();  // a failed save keeps the choice for this run
        old_app.set(std::nullopt);
    };
    return div(cls("kit-banner"),
               span(cls("kit-banner-text"), "Tarnwick, this app under its old name, is still in Applications. ",
                    "Opening it starts the old version."),
               button(cls("kit-banner-link"), on_click(move), "Move to Trash"),
               button(cls("kit-banner-link"), on_click(keep), "Keep"), dismiss);
}

}  // namespace quillora::views::banner

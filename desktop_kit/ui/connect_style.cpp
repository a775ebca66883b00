// The connect window's stylesheet. Colours come from variables the application sets on the
// page body, with dark fallbacks.
#include "desktop_kit/ui/connect.h"

namespace desktop_kit::ui::connect {

namespace {
// A family list only, for use after `font-family:`; the size is set separately.
constexpr const char* FONT = "-apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif";
// A complete value for the `font` shorthand, size included, so it does not fit after
// `font-family:`. The shorthand also resets weight and line height to normal.
constexpr const char* MONO = "12px ui-monospace, SFMono-Regular, Menlo, monospace";
}  // namespace

// Built at the first call and kept until the program ends, so the returned reference stays valid.
const std::string& stylesheet() {
    // The leading `std::string` is needed because `+` cannot join two literals; lines without a
    // `+` are merged by the compiler. The z-index of 1000 puts the dialog above the banners' 999.
    // The 48px in `max-height` is the backdrop's 24px padding above and below: in a view 800px
    // high the window stops at 752px and scrolls inside.
    static const std::string text =
        std::string(".kit-connect-backdrop { position: fixed; inset: 0; z-index: 1000; display: flex; align-items: center; justify-content: center; padding: 24px; background: rgba(0, 0, 0, 0.5) }\n") +
        ".kit-connect-window { position: relative; width: 100%; max-width: 620px; max-height: calc(100vh - 48px); overflow-y: auto; box-sizing: border-box; background: var(--kit-bar, #1a1d24); color: var(--kit-text, #e6e8ec); border: 1px solid var(--kit-line, #2a2f3a); border-radius: 12px; box-shadow: 0 16px 48px rgba(0, 0, 0, 0.4); font-family: " + FONT + "; font-size: 13.5px; line-height: 1.5 }\n" +
        ".kit-connect-head { display: flex; align-items: center; justify-content: space-between; padding: 16px 18px 0 }\n"
        ".kit-connect-head h2 { margin: 0; font-size: 17px; font-weight: 700 }\n"
        ".kit-connect-body { padding: 10px 18px 18px }\n"
        ".kit-connect-body p { margin: 0 0 10px }\n"
        ".kit-connect-hint { color: var(--kit-muted, #8a909c); font-size: 12.5px }\n"
        ".kit-connect-close { padding: 0 4px; margin: 0; border: 0; background: transparent; color: var(--kit-muted, #8a909c); font-size: 22px; line-height: 1; cursor: pointer }\n"
        ".kit-connect-close:hover { color: var(--kit-text, #e6e8ec) }\n"
        ".kit-connect-step { margin: 14px 0 0 }\n"
        ".kit-connect-step h3 { margin: 0 0 4px; font-size: 13.5px; font-weight: 700 }\n"
        ".kit-connect-num { display: inline-block; width: 18px; height: 18px; margin-right: 6px; border-radius: 50%; text-align: center; line-height: 18px; font-size: 11px; background: var(--kit-accent, #6ea8fe); color: var(--kit-bar, #1a1d24) }\n"
        ".kit-connect-window code { font: " + MONO + " }\n"
        ".kit-connect-note { margin-top: 14px }\n";
    return text;
}

const std::string& snippet_stylesheet() {
    // The 70px of right padding keeps the text clear of the copy button, which is positioned over
    // that corner. `pre-wrap` keeps the snippet's own line breaks, while `break-all` lets a long
    // path wrap anywhere. The last rule wins over the plain button rule by having two classes, and
    // `static` makes `top` and `right` ineffective.
    static const std::string text =
        std::string(".kit-connect-snippet { position: relative; margin: 6px 0 }\n") +
        ".kit-connect-snippet pre { margin: 0; padding: 10px 70px 10px 10px; overflow-x: auto; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 6px; background: rgba(127, 127, 127, 0.08); font: " + MONO + "; white-space: pre-wrap; word-break: break-all }\n" +
        ".kit-connect-copy { position: absolute; top: 6px; right: 6px; padding: 2px 8px; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 5px; background: var(--kit-bar, #1a1d24); color: var(--kit-text, #e6e8ec); font-size: 11.5px; cursor: pointer }\n"
        // The file line's button sits in the text, not on the window's corner over "×".
        ".kit-connect-hint > .kit-connect-copy { position: static; vertical-align: baseline }\n";
    return text;
}

}  // namespace desktop_kit::ui::connect

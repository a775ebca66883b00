// The kit stylesheet shared by the header, the toolbar and the settings window: the page
// root's height variables, the bars and the controls placed in them, then the settings window.
// Colours come from variables the application sets on the page body, with dark fallbacks.
#include "desktop_kit/ui/header.h"

namespace desktop_kit::ui::header {

// The text is built at the first call and shared by every later one. Header and Toolbar both embed
// it, so a page with both holds the rules twice, which changes nothing because the copies are
// identical. Button, tab, icon and flag rules are limited to the two bars through :is(...), so the
// same class names elsewhere in the page keep their own look. The settings window's rules have no
// such limit, since its classes carry their own kit-set- prefix and it is laid over the page
// instead of standing in a bar.
const std::string& stylesheet() {
    // The 44-pixel header height is written in four places that must change together: both :root
    // rules, the header's height and the toolbar's sticky top. The header can't use --kit-header-h
    // for itself, because that variable means the height of everything on top: 44px alone, but 44
    // + 38 = 82px once a toolbar is in the page. Page content can therefore use it as its offset
    // in both cases. The toolbar sticks directly below the header and one layer under it (29
    // against 30), while the settings backdrop at 1000 covers both. Border-box sizing keeps the
    // bottom borders inside these heights.
    static const std::string text =
        ":root { --kit-header-h: 44px; --kit-toolbar-h: 38px }\n"
        ":root:has(.kit-toolbar) { --kit-header-h: calc(44px + var(--kit-toolbar-h)) }\n"
        ".kit-header { display: flex; align-items: center; justify-content: flex-end; gap: 14px; height: 44px; box-sizing: border-box; padding: 0 10px 0 16px; background: var(--kit-bar, #1a1d24); border-bottom: 1px solid var(--kit-line, #2a2f3a); color: var(--kit-text, #e6e8ec); font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif; font-size: 13px; line-height: 1; flex-shrink: 0; position: sticky; top: 0; z-index: 30; user-select: none; -webkit-user-select: none }\n"
        ".kit-toolbar { display: flex; align-items: center; gap: 10px; height: var(--kit-toolbar-h); box-sizing: border-box; padding: 0 10px; background: var(--kit-bar, #1a1d24); border-bottom: 1px solid var(--kit-line, #2a2f3a); color: var(--kit-text, #e6e8ec); font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif; font-size: 13px; line-height: 1; flex-shrink: 0; overflow: hidden; position: sticky; top: 44px; z-index: 29; user-select: none; -webkit-user-select: none }\n"
        ".kit-toolbar .kit-spacer { flex: 1 }\n"
        ".kit-right { display: flex; align-items: center; gap: 4px; flex-shrink: 0 }\n"
        ":is(.kit-header, .kit-toolbar) .kit-btn { display: inline-flex; align-items: center; justify-content: center; gap: 5px; height: 28px; box-sizing: border-box; padding: 0 10px; margin: 0; border: 1px solid transparent; border-radius: 6px; background: transparent; color: var(--kit-text, #e6e8ec); font: inherit; font-size: 12.5px; font-weight: 500; white-space: nowrap; text-decoration: none; cursor: pointer }\n"
        ":is(.kit-header, .kit-toolbar) .kit-btn:hover { background: var(--kit-hover, rgba(255, 255, 255, 0.06)); border-color: var(--kit-line, #2a2f3a) }\n"
        ":is(.kit-header, .kit-toolbar) .kit-btn:disabled { opacity: 0.5; cursor: default }\n"
        ":is(.kit-header, .kit-toolbar) .kit-btn:disabled:hover { background: transparent; border-color: transparent }\n"
        ":is(.kit-header, .kit-toolbar) .kit-btn.kit-on { color: var(--kit-accent, #6ea8fe); border-color: var(--kit-accent, #6ea8fe) }\n"
        ".kit-tabs { display: flex; align-items: center; gap: 2px }\n"
        ":is(.kit-header, .kit-toolbar) .kit-tab { height: 28px; padding: 0 11px; border: 0; border-radius: 6px; background: transparent; color: var(--kit-muted, #8a909c); font: inherit; font-size: 12.5px; font-weight: 500; cursor: pointer; white-space: nowrap; display: inline-flex; align-items: center; gap: 6px }\n"
        ":is(.kit-header, .kit-toolbar) .kit-tab:hover { color: var(--kit-text, #e6e8ec); background: var(--kit-hover, rgba(255, 255, 255, 0.06)) }\n"
        ":is(.kit-header, .kit-toolbar) .kit-tab.kit-on { color: var(--kit-text, #e6e8ec); background: var(--kit-hover, rgba(255, 255, 255, 0.06)); box-shadow: inset 0 -2px 0 var(--kit-accent, #6ea8fe) }\n"
        ".kit-detail { font-size: 11.5px; color: var(--kit-muted, #8a909c); overflow: hidden; text-overflow: ellipsis; white-space: nowrap; min-width: 0 }\n"
        ":is(.kit-header, .kit-toolbar) .kit-model { gap: 0 }\n"
        ":is(.kit-header, .kit-toolbar) .kit-flag { width: 18px; height: 12px; border-radius: 2px; flex-shrink: 0 }\n"
        ":is(.kit-header, .kit-toolbar) .kit-icon { width: 30px; padding: 0 }\n"
        ":is(.kit-header, .kit-toolbar) .kit-icon svg:not(.kit-flag) { width: 16px; height: 16px; fill: none; stroke: currentColor; stroke-width: 1.75; stroke-linecap: round; stroke-linejoin: round }\n"
        ".kit-set-backdrop { position: fixed; inset: 0; z-index: 1000; display: flex; align-items: center; justify-content: center; padding: 24px; background: rgba(0, 0, 0, 0.5) }\n"
        ".kit-set-window { outline: none; width: 100%; max-width: 480px; max-height: calc(100vh - 48px); overflow-y: auto; box-sizing: border-box; padding: 16px 18px 18px; background: var(--kit-bar, #1a1d24); color: var(--kit-text, #e6e8ec); border: 1px solid var(--kit-line, #2a2f3a); border-radius: 12px; box-shadow: 0 16px 48px rgba(0, 0, 0, 0.4); font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif; font-size: 13.5px; line-height: 1.5 }\n"
        ".kit-set-head { display: flex; align-items: center; justify-content: space-between; margin-bottom: 8px }\n"
        ".kit-set-head h2 { margin: 0; font-size: 17px; font-weight: 700 }\n"
        ".kit-set-close { padding: 0 4px; margin: 0; border: 0; background: transparent; color: var(--kit-muted, #8a909c); font-size: 22px; line-height: 1; cursor: pointer }\n"
        ".kit-set-close:hover { color: var(--kit-text, #e6e8ec) }\n"
        ".kit-set-general { display: flex; flex-direction: column; gap: 10px; padding: 8px 0 }\n"
        ".kit-set-row { display: flex; align-items: center; justify-content: space-between; gap: 12px }\n"
        ".kit-set-label { font-weight: 500 }\n"
        ".kit-set-muted { color: var(--kit-muted, #8a909c); font-size: 12.5px; font-variant-numeric: tabular-nums }\n"
        ".kit-set-seg { display: inline-flex; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 6px; overflow: hidden }\n"
        ".kit-set-seg button { height: 28px; padding: 0 12px; margin: 0; border: 0; background: transparent; color: var(--kit-muted, #8a909c); font: inherit; font-size: 12.5px; cursor: pointer }\n"
        ".kit-set-seg button:disabled { opacity: 0.45; cursor: default }\n"
        ".kit-set-seg button.kit-on { background: var(--kit-hover, rgba(255, 255, 255, 0.06)); color: var(--kit-text, #e6e8ec) }\n"
        ".kit-set-actions { display: flex; flex-wrap: wrap; gap: 8px; padding: 8px 0 }\n"
        ".kit-set-btn { display: inline-flex; align-items: center; justify-content: center; gap: 6px; height: 30px; padding: 0 12px; margin: 0; border: 1px solid var(--kit-line, #2a2f3a); border-radius: 6px; background: transparent; color: var(--kit-text, #e6e8ec); font: inherit; font-size: 12.5px; font-weight: 500; white-space: nowrap; cursor: pointer }\n"
        ".kit-set-btn:hover { background: var(--kit-hover, rgba(255, 255, 255, 0.06)) }\n"
        ".kit-set-btn:disabled { opacity: 0.5; cursor: default }\n"
        ".kit-set-btn.kit-on { color: var(--kit-accent, #6ea8fe); border-color: var(--kit-accent, #6ea8fe) }\n";
    // Rule order matters where selectors weigh the same. The icon rule must follow the button
    // rule, or the 10-pixel side padding would return and squeeze a 30-pixel icon button. The
    // kit-on button rule follows the hover rule, so a switched-on button keeps its accent border
    // under the pointer. Icon drawings are stroked outlines without fill; :not(.kit-flag) exempts
    // the badge's flag, which would otherwise be resized to 16 by 16. The settings window's
    // maximum height, 100vh - 48px, leaves room for the backdrop's 24-pixel padding above and
    // below; longer content scrolls inside.
    return text;
}

}  // namespace desktop_kit::ui::header

// The banners' stylesheet: a strip floating under the header (its height variable, 44px
// without it) that lets the pointer through between banners, and the consent banner at the
// bottom edge.
#include "desktop_kit/ui/banners.h"

namespace desktop_kit::ui::banners {

const std::string& stylesheet() {
    static const std::string text =
        ".kit-banners { position: fixed; top: var(--kit-header-h, 44px); left: 0; right: 0; z-index: 999; display: flex; flex-direction: column; pointer-events: none }\n"
        ".kit-banner { display: flex; align-items: center; gap: 14px; padding: 8px 16px; background: var(--kit-accent, #6ea8fe); color: #fff; font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", system-ui, sans-serif; font-size: 13px; line-height: 1.4; box-shadow: 0 2px 6px rgba(0, 0, 0, 0.25); pointer-events: auto }\n"
        ".kit-banner + .kit-banner { border-top: 1px solid rgba(255, 255, 255, 0.25) }\n"
        ".kit-banner-text { flex: 1; min-width: 0 }\n"
        ".kit-banner-text strong { font-weight: 700 }\n"
        ".kit-banner-link { flex-shrink: 0; padding: 4px 10px; margin: 0; border: 1px solid rgba(255, 255, 255, 0.45); border-radius: 5px; background: transparent; color: #fff; font: inherit; font-weight: 600; white-space: nowrap; cursor: pointer }\n"
        ".kit-banner-link:hover { background: rgba(255, 255, 255, 0.15) }\n"
        ".kit-banner-close { flex-shrink: 0; padding: 0 4px; margin: 0; border: 0; background: transparent; color: #fff; font-size: 20px; line-height: 1; opacity: 0.7; cursor: pointer }\n"
        ".kit-banner-close:hover { opacity: 1 }\n"
        ".kit-consent { position: fixed; bottom: 0; left: 0; right: 0; z-index: 999; box-shadow: 0 -2px 6px rgba(0, 0, 0, 0.25) }\n";
    return text;
}

}  // namespace desktop_kit::ui::banners

// Form controls that follow the page's stylesheet. WebKitGTK draws a drop-down list with its
// own Adwaita button, which keeps the system's light look over a dark page and ignores the
// page's background: the text the page colours for its dark look then sits faint on white.
// Drawn plainly instead, a list takes the page's background, border and text colour, and its
// arrow is painted in the text colour.
#include "ui/host/window_gtk.h"

namespace ui::host {

namespace {

// User rules marked important come after every page rule in the cascade, so a page's own
// `background` shorthand can't take the arrow away.
constexpr const char* controls_css = R"css(
select:not([multiple]) {
  -webkit-appearance: none !important;
  appearance: none !important;
  background-image: linear-gradient(45deg, transparent 50%, currentColor 50%),
                    linear-gradient(135deg, currentColor 50%, transparent 50%) !important;
  background-position: right 13px center, right 8px center !important;
  background-size: 5px 5px, 5px 5px !important;
  background-repeat: no-repeat !important;
  padding-right: 24px !important;
}
)css";

}  // namespace

void style_controls(WebKitUserContentManager* content) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(controls_css, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                              WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
}

}  // namespace ui::host

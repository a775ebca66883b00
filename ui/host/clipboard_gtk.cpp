#include "ui/host/window_gtk.h"

namespace ui::host {

bool copy_to_clipboard(const std::string& text) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!clipboard) return false;
    // GTK keeps the text and answers other programs' requests for it while we run.
    gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
    return true;
}

}  // namespace ui::host

// Tooltips that don't outlive what they describe. WebKitGTK takes the text of a new tooltip only
// when the pointer moves, so a dialog that opens under a resting pointer would keep the tooltip
// of the button behind it on screen. The page says when a dialog opens; the tooltip is then
// hidden and stays hidden until the pointer moves.
#include "ui/host/window_gtk.h"

namespace ui::host {

namespace {

// Before WebKit's own answer, which would give the old text again.
gboolean on_query(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->tooltip_muted) return FALSE;
    g_signal_stop_emission_by_name(view, "query-tooltip");
    return FALSE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer data) {
    static_cast<Window*>(data)->tooltip_muted = false;
    return FALSE;
}

}  // namespace

void handle_tooltips(Window& w) {
    g_signal_connect(w.view, "query-tooltip", G_CALLBACK(on_query), &w);
    g_signal_connect(w.view, "motion-notify-event", G_CALLBACK(on_motion), &w);
}

void mute_tooltip(Window& w) {
    if (!w.view || w.destroyed) return;
    w.tooltip_muted = true;
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(w.view));
}

}  // namespace ui::host

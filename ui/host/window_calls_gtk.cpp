// The window system's calls on one window, and the monitors.
#include "ui/host/window_gtk.h"

#include <algorithm>

namespace ui::host {

namespace {
// GTK has no GdkWindow for a widget until it is realized, so null can come back even when the
// widget exists, and callers must check for it.
GdkWindow* gdk_of(const Window& w) { return w.window ? gtk_widget_get_window(w.window) : nullptr; }
}  // namespace

// Like the other calls that change a window, this does nothing before the widget exists or once
// the window is destroyed.
void show(Window& w) {
    if (w.window && !w.destroyed) gtk_widget_show(w.window);
}
void hide(Window& w) {
    if (w.window && !w.destroyed) gtk_widget_hide(w.window);
}
void focus(Window& w) {
    if (w.window && !w.destroyed) gtk_window_present(GTK_WINDOW(w.window));
}

void set_title(Window& w, const std::string& title) {
    if (w.window && !w.destroyed) gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
}
std::string title(const Window& w) {
    // GTK returns null for a window that was given no title, and a std::string must not be built
    // from null.
    const char* t = w.window ? gtk_window_get_title(GTK_WINDOW(w.window)) : nullptr;
    return t ? t : "";
}

bool visible(const Window& w) { return w.window && !w.destroyed && gtk_widget_get_visible(w.window); }
bool closed(const Window& w) { return w.destroyed; }
// Minimising leaves the widget visible to GTK, so the iconified flag decides; a hidden window
// never counts as minimised, even with that flag set.
bool minimised(const Window& w) { return visible(w) && w.iconified; }
void minimise(Window& w) {
    if (w.window && !w.destroyed) gtk_window_iconify(GTK_WINDOW(w.window));
}
void unminimise(Window& w) {
    if (w.window && !w.destroyed) gtk_window_deiconify(GTK_WINDOW(w.window));
}

// Measures the view rather than the outer window, so a frame or title bar does not shift the
// result. GDK's origin is in logical units: 120,90 at scale 2 becomes 240,180. A hidden or
// unrealized view has no position.
std::optional<Point> inner_position(const Window& w) {
    GdkWindow* g = w.view ? gtk_widget_get_window(GTK_WIDGET(w.view)) : nullptr;
    if (!g || !visible(w)) return std::nullopt;
    int x = 0, y = 0;
    gdk_window_get_origin(g, &x, &y);
    double scale = scale_factor(w);
    return Point{x * scale, y * scale};
}

Point inner_size(const Window& w) {
    if (!w.view) return {};
    return Point{static_cast<double>(gtk_widget_get_allocated_width(GTK_WIDGET(w.view))),
                 static_cast<double>(gtk_widget_get_allocated_height(GTK_WIDGET(w.view)))};
}

double scale_factor(const Window& w) { return w.window ? gtk_widget_get_scale_factor(w.window) : 1.0; }
bool decorated(const Window& w) { return w.window && gtk_window_get_decorated(GTK_WINDOW(w.window)); }
bool resizable(const Window& w) { return w.window && gtk_window_get_resizable(GTK_WINDOW(w.window)); }

bool transparent(const Window& w) {
    // Whether the window took the screen's visual with an alpha channel, as a see-through one asks.
    if (!w.window) return false;
    // A screen without an alpha visual gives null here, and then no window on it counts as
    // transparent.
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window));
    return rgba && gtk_widget_get_visual(w.window) == rgba;
}

bool always_on_top(const Window& w) {
    // What the window asked the window manager for, read back from the display.
    GdkWindow* g = gdk_of(w);
    if (!g) return false;
    GdkAtom type = nullptr;
    gint format = 0, length = 0;
    guchar* data = nullptr;
    if (!gdk_property_get(g, gdk_atom_intern_static_string("_NET_WM_STATE"), gdk_atom_intern_static_string("ATOM"), 0,
                          64, FALSE, &type, &format, &length, &data))
        return false;
    bool above = false;
    GdkAtom wanted = gdk_atom_intern_static_string("_NET_WM_STATE_ABOVE");
    // For the ATOM type GDK hands back an array of GdkAtom with its length in bytes, so with
    // 8-byte atoms a length of 16 means two entries.
    auto* atoms = reinterpret_cast<GdkAtom*>(data);
    for (size_t i = 0; i < static_cast<size_t>(length) / sizeof(GdkAtom); ++i)
        if (atoms[i] == wanted) above = true;
    // GDK allocates the property's data for the caller, who must free it.
    g_free(data);
    return above;
}

// A started page is not enough: scripts queued before the start must have left the queue too.
bool page_ready(const Window& w) { return w.ready && w.waiting.empty(); }
Runtime& runtime(Window& w) { return *w.rt; }

std::vector<Monitor> monitors() {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle r;
        gdk_monitor_get_geometry(m, &r);
        Monitor mon;
        const char* model = gdk_monitor_get_model(m);
        mon.name = model ? model : "";
        mon.scale = gdk_monitor_get_scale_factor(m);
        // GDK reports geometry in logical units, so a width of 1280 at scale 2 is stored as 2560.
        mon.width = static_cast<int>(r.width * mon.scale);
        mon.height = static_cast<int>(r.height * mon.scale);
        mon.x = r.x;
        mon.y = r.y;
        mon.primary = gdk_monitor_is_primary(m);
        out.push_back(std::move(mon));
    }
    // Without a primary set by the system, the first monitor serves as one.
    if (!out.empty() && std::none_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; }))
        out.front().primary = true;
    // A list with entries therefore has at least one primary; only an empty one, as without a
    // display, has none.
    return out;
}

}  // namespace ui::host

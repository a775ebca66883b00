// A Wayland client of known colours for the capture tests: full screen, its left half red and
// its right half blue; or, given a width and a height, an undecorated window of that size where
// the desktop places it, its quarters red, blue (top), green and yellow (bottom); with "shadowed"
// after them, that window drawing its own title bar, frame and shadow, as toolkits do on Wayland.
// Once it has drawn, it makes the file its first argument names, if any; a shadowed window writes
// there the size of its frame (title bar and content, no shadow) in pixels, "W H". With "resizable"
// in place of "shadowed", the same window the person may resize: SIGUSR2 maximises it, or gives
// it its size back, and SIGWINCH makes it half its first size. SIGUSR1 turns it all white, and
// back, so a test knows when its picture changed.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* drawn_mark = nullptr;
bool quarters = false;
GtkWidget* title_bar = nullptr;  // a shadowed window's
bool white = false;

void fill(cairo_t* cr, double r, double g, double b, double x, double y, double w, double h) {
    cairo_set_source_rgb(cr, r, g, b);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    if (white) {
        fill(cr, 1, 1, 1, 0, 0, w, h);
    } else if (quarters) {
        fill(cr, 1, 0, 0, 0, 0, w / 2.0, h / 2.0);
        fill(cr, 0, 0, 1, w / 2.0, 0, w - w / 2.0, h / 2.0);
        fill(cr, 0, 1, 0, 0, h / 2.0, w / 2.0, h - h / 2.0);
        fill(cr, 1, 1, 0, w / 2.0, h / 2.0, w - w / 2.0, h - h / 2.0);
    } else {
        fill(cr, 1, 0, 0, 0, 0, w / 2.0, h);
        fill(cr, 0, 0, 1, w / 2.0, 0, w - w / 2.0, h);
    }
    if (drawn_mark && w > 0) {
        // Written whole before it is seen under its name.
        const std::string part = std::string(drawn_mark) + ".part";
        if (FILE* f = std::fopen(part.c_str(), "w")) {
            if (title_bar) std::fprintf(f, "%d %d\n", w, h + gtk_widget_get_allocated_height(title_bar));
            std::fclose(f);
            std::rename(part.c_str(), drawn_mark);
        }
        drawn_mark = nullptr;
    }
    return TRUE;
}

gboolean toggle_maximised(gpointer window) {
    if (gtk_window_is_maximized(GTK_WINDOW(window))) gtk_window_unmaximize(GTK_WINDOW(window));
    else gtk_window_maximize(GTK_WINDOW(window));
    return G_SOURCE_CONTINUE;
}

int first_width = 0, first_height = 0;

gboolean make_smaller(gpointer window) {
    gtk_window_resize(GTK_WINDOW(window), first_width / 2, first_height / 2);
    return G_SOURCE_CONTINUE;
}

gboolean flip(gpointer area) {
    white = !white;
    gtk_widget_queue_draw(static_cast<GtkWidget*>(area));
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc > 1) drawn_mark = argv[1];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Halves");
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(draw), nullptr);
    gtk_container_add(GTK_CONTAINER(window), area);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (argc > 3) {
        quarters = true;
        const std::string kind = argc > 4 ? argv[4] : "";
        if (kind == "shadowed" || kind == "resizable") {
            title_bar = gtk_header_bar_new();
            gtk_header_bar_set_title(GTK_HEADER_BAR(title_bar), "Shadowed");
            gtk_window_set_titlebar(GTK_WINDOW(window), title_bar);
        } else {
            gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        }
        if (kind == "resizable") {
            // Its first size as the window's default, so it may later be made smaller.
            first_width = std::atoi(argv[2]);
            first_height = std::atoi(argv[3]);
            gtk_window_set_default_size(GTK_WINDOW(window), first_width, first_height);
            g_unix_signal_add(SIGUSR2, toggle_maximised, window);
            g_unix_signal_add(SIGWINCH, make_smaller, window);
        } else {
            gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
            gtk_widget_set_size_request(area, std::atoi(argv[2]), std::atoi(argv[3]));
        }
    } else {
        gtk_window_fullscreen(GTK_WINDOW(window));
    }
    g_unix_signal_add(SIGUSR1, flip, area);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

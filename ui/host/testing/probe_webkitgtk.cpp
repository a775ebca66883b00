// Questions to the page, a close request and pictures of the screen, for the window tests.
#include "ui/host/testing/drive.h"
#include "ui/host/window_gtk.h"

#include <string>
#include <vector>

// Last: X11's macros (None, Bool, Status) would upset the headers above.
#include <gdk/gdkx.h>

namespace ui::host::testing {

namespace {
// Runs scripts in the page and waits for their answers, reads tooltips and the screen, and sends
// the window close and unmap requests. A script's answer arrives in a callback, so query() starts
// the call and keeps the event loop turning until on_answer has filled the shared record.
// wait_for() and centre_of() are built on query(), and centre_of() turns page positions into the
// screen pixels that the pointer functions need. Pictures are read from the screen itself, not
// from the page.
struct Answer {
    bool done = false;
    std::string json;
    std::string error;
};

// Owns the heap-allocated shared_ptr passed as data and deletes it at the end. That reference
// keeps the record alive when query() has timed out and left before the answer comes.
void on_answer(GObject* view, GAsyncResult* result, gpointer data) {
    auto answer = static_cast<std::shared_ptr<Answer>*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) {
        // Gives null for a value without a JSON form, such as undefined; the answer is then stored
        // as "null".
        char* json = jsc_value_to_json(value, 0);
        (*answer)->json = json ? json : "null";
        g_free(json);
        g_object_unref(value);
    } else {
        (*answer)->error = error ? error->message : "unknown error";
        if (error) g_error_free(error);
    }
    (*answer)->done = true;
    delete answer;
}
}  // namespace

void prefer_dark(bool on) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", on ? TRUE : FALSE, nullptr);
}

// Takes the same way as the close button, through the window's delete-event, so a handler can
// still refuse. Destroying the window would skip that.
void request_close(Window& w) {
    if (w.window && !w.destroyed) gtk_window_close(GTK_WINDOW(w.window));
}

// Unmaps the window directly on the X server instead of asking GTK, which learns of it only from
// the server's event.
void minimise_as_window_manager(Window& w) {
    GdkWindow* g = w.window && !w.destroyed ? gtk_widget_get_window(w.window) : nullptr;
    if (!g) return;
    ::Display* d = gdk_x11_display_get_xdisplay(gdk_window_get_display(g));
    XUnmapWindow(d, gdk_x11_window_get_xid(g));
    XFlush(d);
}

// The text must be a single expression, since it is placed inside "return (…)". The line break
// before the closing bracket keeps a trailing // comment from swallowing it. The limit counts
// separately for the page's start and for the answer, so a call may take up to twice as long.
base::Result<nlohmann::json> query(Window& w, const std::string& expression, std::chrono::milliseconds limit) {
    if (!w.view || w.destroyed) return base::fail("The window is closed.");
    if (!run_until([&] { return page_ready(w); }, limit)) return base::fail("The page did not start in time.");
    auto answer = std::make_shared<Answer>();
    // A function body, so a promise's value is awaited.
    std::string body = "return (" + expression + "\n);";
    webkit_web_view_call_async_javascript_function(w.view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_answer, new std::shared_ptr<Answer>(answer));
    if (!run_until([&] { return answer->done; }, limit)) return base::fail("The page did not answer in time: " + expression);
    if (!answer->error.empty()) return base::fail("The page script failed: " + answer->error);
    auto value = nlohmann::json::parse(answer->json, nullptr, false);
    // Text that doesn't parse becomes a JSON null, not an error.
    if (value.is_discarded()) return nlohmann::json();
    return value;
}

bool wait_for(Window& w, const std::string& expression, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // A failed query counts as "not yet" and is tried again. The expression must give the
        // value itself: a promise is an object, so !! would make it true at once.
        auto v = query(w, "!!(" + expression + ")", limit);
        if (v && *v == true) return true;
        run_until([] { return false; }, std::chrono::milliseconds(20));
    }
    return false;
}

base::Result<Point> centre_of(Window& w, const std::string& selector) {
    // Dumping the selector as JSON makes it a quoted script string, so quotes inside it, as in
    // input[type="text"], are escaped.
    nlohmann::json sel = selector;
    auto box = TRY(query(w, "(() => { const e = document.querySelector(" + sel.dump() +
                                "); if (!e) return null; const r = e.getBoundingClientRect();"
                                " return [r.left + r.width / 2, r.top + r.height / 2]; })()"));
    if (!box.is_array()) return base::fail("Nothing in the page matches " + selector + ".");
    auto origin = inner_position(w);
    if (!origin) return base::fail("The window is not on the screen.");
    double scale = scale_factor(w);
    // For example, an origin of 200, a centre at 100 in the page and a scale of 2 give 400 on the
    // screen.
    return Point{origin->x + box[0].get<double>() * scale, origin->y + box[1].get<double>() * scale};
}

// Gives nothing when no tooltip is mapped, but an empty string for one whose labels are empty. If
// several are mapped, the last in the list wins.
std::optional<std::string> tooltip_shown() {
    std::optional<std::string> shown;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next) {
        GtkWidget* widget = GTK_WIDGET(l->data);
        if (!gtk_widget_get_mapped(widget) || std::string(G_OBJECT_TYPE_NAME(widget)) != "GtkTooltipWindow") continue;
        // Its label holds the text.
        std::vector<GtkWidget*> todo{widget};
        std::string text;
        while (!todo.empty()) {
            GtkWidget* w = todo.back();
            todo.pop_back();
            if (GTK_IS_LABEL(w)) text += gtk_label_get_text(GTK_LABEL(w));
            if (GTK_IS_CONTAINER(w)) {
                GList* children = gtk_container_get_children(GTK_CONTAINER(w));
                for (GList* c = children; c; c = c->next) todo.push_back(GTK_WIDGET(c->data));
                g_list_free(children);
            }
        }
        shown = text;
    }
    // Only the list is ours to free; the windows in it belong to GTK.
    g_list_free(windows);
    return shown;
}

base::Result<Picture> screenshot(Window& w, const std::filesystem::path& png) {
    auto origin = inner_position(w);
    if (!origin) return base::fail("The window is not on the screen.");
    Point size = inner_size(w);
    double scale = scale_factor(w);
    GdkWindow* root = gdk_get_default_root_window();
    // GDK counts in unscaled units, so the origin is divided by the scale. Reading the root window
    // means that anything lying over the page is in the picture too.
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, static_cast<int>(origin->x / scale),
                                                    static_cast<int>(origin->y / scale), static_cast<int>(size.x),
                                                    static_cast<int>(size.y));
    if (!picture) return base::fail("Can't read the screen.");
    Picture out;
    out.width = gdk_pixbuf_get_width(picture);
    out.height = gdk_pixbuf_get_height(picture);
    int channels = gdk_pixbuf_get_n_channels(picture);
    int stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    // Rows may be padded and pixels may carry an alpha byte, so each one is found by stride and
    // channel count. The copy is packed as three bytes per pixel, the layout Picture::at()
    // computes its index for.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c) out.rgb.push_back(pixels[y * stride + x * channels + c]);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_save(picture, png.c_str(), "png", &error, nullptr);
    // Released before the result is checked, so both ways out free it. A failed save fails the
    // call even though the pixels were read.
    g_object_unref(picture);
    if (!ok) {
        std::string text = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return base::fail("Can't save the screenshot: " + text);
    }
    return out;
}

}  // namespace ui::host::testing

// Windows, the webview and the runtime's life in GTK's event loop.
#include "ui/host/window_gtk.h"

#include "ui/hooks.h"
#include "ui/patch.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ui::host {

namespace {

// Windows stay alive here until they are destroyed, whoever else holds them.
std::vector<std::shared_ptr<Window>>& open_windows() {
    static std::vector<std::shared_ptr<Window>> windows;
    return windows;
}

gboolean on_wake(gpointer data) {
    std::unique_ptr<std::shared_ptr<Waker>> waker(static_cast<std::shared_ptr<Waker>*>(data));
    Window* target = nullptr;
    {
        std::lock_guard lock((*waker)->m);
        (*waker)->pending = false;
        target = (*waker)->target;
    }
    if (target) step(*target);
    return G_SOURCE_REMOVE;
}

gboolean on_timer(gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->timer = 0;
    step(*w);
    return G_SOURCE_REMOVE;
}

void arm_timer(Window& w) {
    if (w.timer) g_source_remove(w.timer);
    w.timer = 0;
    if (!w.rt || w.destroyed) return;
    auto deadline = next_deadline(*w.rt);
    if (!deadline) return;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    w.timer = g_timeout_add(static_cast<guint>(std::max<int64_t>(wait, 0)), on_timer, &w);
}

// What an evaluation's end needs to know.
struct Done {
    std::weak_ptr<Window> w;
    uint64_t eval;
    bool messages;
};

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (!error) return;
    std::string text = error->message;
    g_error_free(error);
    auto w = done->w.lock();
    if (!w || w->destroyed) return;
    if (!done->messages) {
        std::fprintf(stderr, "ui host: a page script failed: %s\n", text.c_str());
        return;
    }
    eval_failed(*w->rt, done->eval, text);
    step(*w);
}

void evaluate(Window& w, std::string script, uint64_t eval, bool messages) {
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_evaluated, new Done{w.self, eval, messages});
}

// Scripts run in order; a script with a back channel finds send() in scope, and its
// exceptions come back as the evaluation's failure.
std::string wrap(uint64_t eval, const std::string& script, bool messages) {
    if (!messages) return script + "\n;void 0";
    std::string id = std::to_string(eval);
    return "{ const send = window.quillora.sender(" + id + ");\ntry {\n" + script +
           "\n} catch (e) { window.quillora.failed(" + id + ", e); } }\nvoid 0";
}

void take_message(Window* w, const std::string& text) {
    if (w->destroyed || !w->rt) return;
    auto m = nlohmann::json::parse(text, nullptr, false);
    if (!m.is_object() || !m.contains("kind") || !m["kind"].is_string()) return;
    std::string kind = m["kind"];
    if (kind == "ready") {
        w->ready = true;
        auto waiting = std::move(w->waiting);
        w->waiting.clear();
        for (auto& script : waiting) evaluate(*w, std::move(script.text), script.eval, script.messages);
        return;
    }
    if (kind == "event") {
        auto event = event_from_json(text);
        if (!event) {
            std::fprintf(stderr, "ui host: %s\n", event.error().text.c_str());
            return;
        }
        if (m.value("file", false)) event->files = w->chosen;
        dispatch(*w->rt, std::move(*event));
        step(*w);  // tasks the handlers started or woke
        return;
    }
    uint64_t eval = m.value("eval", uint64_t{0});
    if (kind == "message")
        deliver(*w->rt, eval, m.value("value", std::string("null")));
    else if (kind == "failed")
        eval_failed(*w->rt, eval, m.value("error", std::string()));
    else if (kind == "closed")
        eval_closed(*w->rt, eval);
    else
        return;
    step(*w);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    char* raw = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::string text = raw ? raw : "";
    g_free(raw);
    // Any script in the page can post here; a message of the wrong shape must not end the program.
    try {
        take_message(static_cast<Window*>(data), text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ui host: a page message was refused: %s\n", e.what());
    }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    close(*static_cast<Window*>(data));
    return TRUE;  // the window is hidden or destroyed by close() itself
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Window*>(data)->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void on_crashed(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    std::fprintf(stderr, "ui host: the page's process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed");
}

void destroy_now(const std::shared_ptr<Window>& w) {
    if (!w->window) return;
    {
        std::lock_guard lock(w->waker->m);
        w->waker->target = nullptr;
    }
    if (w->timer) g_source_remove(w->timer);
    w->timer = 0;
    // The page may still post while it goes: the handlers see `destroyed` and stop.
    if (w->bridge) stop_bridge(*w->bridge);
    w->rt.reset();
    gtk_widget_destroy(w->window);
    w->window = nullptr;
    w->view = nullptr;
    std::erase(open_windows(), w);
}

gboolean on_destroy_later(gpointer data) {
    std::unique_ptr<std::weak_ptr<Window>> weak(static_cast<std::weak_ptr<Window>*>(data));
    if (auto w = weak->lock()) destroy_now(w);
    return G_SOURCE_REMOVE;
}

WindowCalls calls_of(const std::shared_ptr<Window>& shared) {
    std::weak_ptr<Window> weak = shared;
    auto with = [weak](auto f, auto otherwise) {
        return [weak, f, otherwise] {
            auto w = weak.lock();
            return w && !w->destroyed ? f(*w) : otherwise;
        };
    };
    WindowCalls calls;
    calls.close = [weak] {
        if (auto w = weak.lock()) close(*w);
    };
    calls.focus = [weak] {
        if (auto w = weak.lock()) focus(*w);
    };
    calls.visible = with([](Window& w) { return visible(w); }, false);
    calls.minimised = with([](Window& w) { return minimised(w); }, false);
    calls.inner_position = with([](Window& w) { return inner_position(w); }, std::optional<Point>());
    calls.scale_factor = with([](Window& w) { return scale_factor(w); }, 1.0);
    return calls;
}

struct Setup {
    std::string title;
    WebKitWebsiteDataManager* data = nullptr;
    GdkRGBA background{};
    bool transparent = false;
};

std::shared_ptr<Window> make_window(const Setup& setup, Options options) {
    auto w = std::make_shared<Window>();
    w->self = w;
    w->options = std::move(options);
    w->waker = std::make_shared<Waker>();
    w->waker->target = w.get();

    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(setup.data);
    g_object_unref(setup.data);
    serve_scheme(context, w);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler(content, "quillora");
    g_signal_connect(content, "script-message-received::quillora", G_CALLBACK(on_message), w.get());
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    webkit_web_view_set_background_color(w->view, &setup.background);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    // Media start from scripts, as the preview's play button does.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_crashed), nullptr);
    handle_file_chooser(w);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), setup.title.c_str());
    if (setup.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window)))
            gtk_widget_set_visual(w->window, visual);
        gtk_widget_set_app_paintable(w->window, TRUE);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w.get());
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_state), w.get());

    return w;
}

// The runtime starts once the window is configured and shown, so the first render's mounted
// handlers find it on the screen.
void begin(const std::shared_ptr<Window>& w, Node root) {
    Host host;
    Window* raw = w.get();
    host.apply = [raw](const std::vector<Patch>& patches) {
        send_script(*raw, "window.quillora.apply(" + to_json(patches) + ")\n;void 0");
    };
    host.evaluate = [raw](uint64_t eval, const std::string& script, bool messages) {
        std::string text = wrap(eval, script, messages);
        if (raw->ready)
            evaluate(*raw, std::move(text), eval, messages);
        else
            raw->waiting.push_back({std::move(text), eval, messages});
    };
    host.wake = [waker = w->waker] {
        std::lock_guard lock(waker->m);
        if (waker->pending || !waker->target) return;
        waker->pending = true;
        g_idle_add(on_wake, new std::shared_ptr<Waker>(waker));
    };
    w->rt = start(std::move(host), provide(calls_of(w), std::move(root)));
    w->bridge = start_bridge([routes = routes(*w->rt)](SchemeRequest request, Responder respond) {
        struct Pass {
            std::shared_ptr<SchemeRoutes> routes;
            SchemeRequest request;
            Responder respond;
        };
        // Route handlers run on the UI thread, as they do for the scheme itself.
        g_idle_add(
            [](gpointer data) -> gboolean {
                std::unique_ptr<Pass> pass(static_cast<Pass*>(data));
                answer(*pass->routes, std::move(pass->request), std::move(pass->respond));
                return G_SOURCE_REMOVE;
            },
            new Pass{routes, std::move(request), std::move(respond)});
    });
    webkit_web_view_load_uri(w->view, "quillora://app/");
    open_windows().push_back(w);
    step(*w);  // tasks started by the first render
}

GdkWindow* gdk_of(const Window& w) { return w.window ? gtk_widget_get_window(w.window) : nullptr; }

}  // namespace

void send_script(Window& w, std::string script) {
    if (w.ready)
        evaluate(w, std::move(script), 0, false);
    else
        w.waiting.push_back({std::move(script)});
}

void step(Window& w) {
    if (w.destroyed || !w.rt) return;
    run_ready(*w.rt);
    arm_timer(w);
}

base::Result<void> init() {
    // Without an accessibility bus GTK would try to reach one on every start.
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    // WebKit's media player loads only the protocols it knows unless told of ours; the page's
    // processes inherit this.
    std::string protocols = "quillora";
    if (const char* more = g_getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS"); more && *more)
        protocols = std::string(more) + ",quillora";
    g_setenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", protocols.c_str(), TRUE);
    if (!gtk_init_check(nullptr, nullptr))
        return base::fail("Can't open the window: no display could be reached (is DISPLAY set?).");
    return {};
}

base::Result<std::shared_ptr<Window>> open(const WindowSettings& settings, Node root, Options options) {
    if (!gdk_display_get_default()) return base::fail("Can't open the window: the display isn't open.");
    Setup setup;
    setup.title = settings.title;
    if (settings.data_folder.empty()) {
        setup.data = webkit_website_data_manager_new_ephemeral();
    } else {
        std::string folder = settings.data_folder.string();
        std::string cache = (settings.data_folder / "cache").string();
        setup.data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                              folder.c_str(), "base-cache-directory",
                                                              cache.c_str(), nullptr));
    }
    setup.background = {settings.background.r / 255.0, settings.background.g / 255.0, settings.background.b / 255.0, 1};
    auto w = make_window(setup, std::move(options));
    w->hide_on_close = settings.hide_on_close;
    gtk_window_set_default_size(GTK_WINDOW(w->window), static_cast<int>(std::lround(settings.width)),
                                static_cast<int>(std::lround(settings.height)));
    const auto& icon = settings.icon;
    if (icon && icon->width > 0 && icon->height > 0 && icon->rgba.size() == size_t{icon->width} * icon->height * 4) {
        GBytes* bytes = g_bytes_new(icon->rgba.data(), icon->rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
                                                      static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
        g_bytes_unref(bytes);
        gtk_window_set_icon(GTK_WINDOW(w->window), pixbuf);
        g_object_unref(pixbuf);
    }
    gtk_widget_show_all(w->window);
    begin(w, std::move(root));
    return w;
}

base::Result<std::shared_ptr<Window>> open_second(const SecondWindow& settings, Node root, Options options) {
    if (!gdk_display_get_default()) return base::fail("Can't open the window: the display isn't open.");
    Setup setup;
    setup.title = settings.title;
    setup.data = webkit_website_data_manager_new_ephemeral();
    setup.transparent = settings.transparent;
    setup.background = {0.094, 0.094, 0.106, settings.transparent ? 0.0 : 1.0};
    auto w = make_window(setup, std::move(options));
    GtkWindow* window = GTK_WINDOW(w->window);
    gtk_window_set_decorated(window, settings.decorated);
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_keep_above(window, settings.always_on_top);
    w->keep_above = settings.always_on_top;
    // A window that can't be resized takes the size its content asks for.
    gtk_widget_set_size_request(GTK_WIDGET(w->view), static_cast<int>(std::lround(settings.width)),
                                static_cast<int>(std::lround(settings.height)));
    gtk_window_set_default_size(window, static_cast<int>(std::lround(settings.width)),
                                static_cast<int>(std::lround(settings.height)));
    gtk_window_set_gravity(window, GDK_GRAVITY_STATIC);  // the position is the inner one
    gtk_window_move(window, static_cast<int>(std::lround(settings.x)), static_cast<int>(std::lround(settings.y)));
    gtk_widget_show_all(w->window);
    begin(w, std::move(root));
    return w;
}

void run() { gtk_main(); }
void quit() { gtk_main_quit(); }

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // A short tick wakes the loop so conditions that change on other threads are seen.
    guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, TRUE);
        ok = done();
    }
    g_source_remove(tick);
    return ok;
}

void show(Window& w) {
    if (w.window && !w.destroyed) gtk_widget_show(w.window);
}
void hide(Window& w) {
    if (w.window && !w.destroyed) gtk_widget_hide(w.window);
}
void focus(Window& w) {
    if (w.window && !w.destroyed) gtk_window_present(GTK_WINDOW(w.window));
}

void close(Window& w) {
    if (!w.window || w.destroyed) return;
    gtk_widget_hide(w.window);
    if (w.hide_on_close) return;
    // Destroyed later: the close may come from a handler of the window's own runtime.
    w.destroyed = true;
    g_idle_add(on_destroy_later, new std::weak_ptr<Window>(w.self));
}

bool visible(const Window& w) { return w.window && !w.destroyed && gtk_widget_get_visible(w.window); }
bool closed(const Window& w) { return w.destroyed; }
bool minimised(const Window& w) { return visible(w) && w.iconified; }
void minimise(Window& w) {
    if (w.window && !w.destroyed) gtk_window_iconify(GTK_WINDOW(w.window));
}
void unminimise(Window& w) {
    if (w.window && !w.destroyed) gtk_window_deiconify(GTK_WINDOW(w.window));
}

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
    auto* atoms = reinterpret_cast<GdkAtom*>(data);
    for (size_t i = 0; i < static_cast<size_t>(length) / sizeof(GdkAtom); ++i)
        if (atoms[i] == wanted) above = true;
    g_free(data);
    return above;
}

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
    return out;
}

}  // namespace ui::host

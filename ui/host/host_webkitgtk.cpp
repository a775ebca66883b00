// Windows, the webview and the runtime's life in GTK's event loop.
#include "ui/host/window_gtk.h"

#include "base/process.h"
#include "ui/hooks.h"
#include "ui/patch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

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

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    close(*static_cast<Window*>(data));
    return TRUE;  // the window is hidden or destroyed by close() itself
}

// Before the page sees the key, so no element's own handler can keep Ctrl+Q from quitting.
gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->escape_closes && event->keyval == GDK_KEY_Escape) {
        close(*w);
        return TRUE;
    }
    const bool ctrl_q = (event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q);
    if (!ctrl_q || !w->on_quit_key) return FALSE;
    auto act = w->on_quit_key;
    act();
    return TRUE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Window*>(data)->iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void on_crashed(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    std::fprintf(stderr, "ui host: the page's process ended (%s)\n",
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed");
}

const char* why_ended(WebKitWebProcessTerminationReason reason) {
    return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used more memory than it may" : "it crashed";
}

gboolean tell_page_ended(gpointer data) {
    std::unique_ptr<std::pair<std::weak_ptr<Window>, std::string>> told(
        static_cast<std::pair<std::weak_ptr<Window>, std::string>*>(data));
    auto w = told->first.lock();
    if (!w || w->destroyed || !w->on_page_ended) return G_SOURCE_REMOVE;
    auto act = w->on_page_ended;
    act(told->second);
    if (w->rt) step(*w);
    return G_SOURCE_REMOVE;
}

// Told after the signal, so the handler may close the window whose view is signalling.
void on_page_ended(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    g_idle_add(tell_page_ended,
               new std::pair<std::weak_ptr<Window>, std::string>(*static_cast<std::weak_ptr<Window>*>(data), why_ended(reason)));
}

void destroy_now(const std::shared_ptr<Window>& w) {
    if (!w->window) return;
    {
        std::lock_guard lock(w->waker->m);
        w->waker->target = nullptr;
    }
    if (w->timer) g_source_remove(w->timer);
    w->timer = 0;
    stop_sound_watch(*w);
    // The page may still post while it goes: the handlers see `destroyed` and stop.
    if (w->bridge) stop_bridge(*w->bridge);
    w->rt.reset();
    // A page process stuck in a call (an open that waits for ever) never hears that its view
    // went: it is ended, not asked.
    if (w->view) webkit_web_view_terminate_web_process(w->view);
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
    calls.show = [weak] {
        if (auto w = weak.lock()) show(*w);
    };
    calls.unminimise = [weak] {
        if (auto w = weak.lock()) unminimise(*w);
    };
    calls.set_title = [weak](const std::string& title) {
        if (auto w = weak.lock()) set_title(*w, title);
    };
    calls.visible = with([](Window& w) { return visible(w); }, false);
    calls.minimised = with([](Window& w) { return minimised(w); }, false);
    calls.inner_position = with([](Window& w) { return inner_position(w); }, std::optional<Point>());
    calls.inner_size = with([](Window& w) { return inner_size(w); }, Point{});
    calls.scale_factor = with([](Window& w) { return scale_factor(w); }, 1.0);
    calls.sound_output = with([](Window& w) { return w.sound; }, SoundOutput::Present);
    calls.on_sound_output = [weak](std::function<void(SoundOutput)> f) {
        if (auto w = weak.lock()) w->on_sound = std::move(f);
    };
    calls.on_page_ended = [weak](std::function<void(std::string)> f) {
        if (auto w = weak.lock()) w->on_page_ended = std::move(f);
    };
    return calls;
}

struct Setup {
    std::string title;
    WebKitWebsiteDataManager* data = nullptr;  // open() only
    GdkRGBA background{};
    bool transparent = false;
};

// A see-through window's base under the page. Without a compositing manager nothing shows
// through: the display shows the pixels' colour, black where they are clear. WebKitGTK's software
// path also blends each partial update of a see-through page over the one before, so a moving
// selection would leave trails there. An opaque black base looks the same and repaints cleanly.
void set_see_through_base(GdkScreen* screen, gpointer view) {
    GdkRGBA base{0, 0, 0, gdk_screen_is_composited(screen) ? 0.0 : 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &base);
}

// Set by init() where no GPU render node can be opened: the main window's page is then drawn
// without compositing.
bool& drawn_without_gpu() {
    static bool without = false;
    return without;
}

// A webview with a context of its own (its own scheme handler and storage), not yet in a window.
struct Page {
    WebKitWebView* view = nullptr;  // one reference of ours, given up to the window
    WebKitUserContentManager* content = nullptr;  // the view's
    std::shared_ptr<SchemeSlot> slot;
};

Page make_page(WebKitWebsiteDataManager* data) {
    Page page;
    page.slot = std::make_shared<SchemeSlot>();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    serve_scheme(context, page.slot);
    page.content = webkit_user_content_manager_new();
    style_controls(page.content);
    // Media with sound may start from any script, not only within a click: the preview starts
    // its songs from its frame loop as playback reaches them.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    page.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             page.content, "website-policies", policies, nullptr));
    g_object_ref_sink(page.view);
    g_object_unref(context);
    g_object_unref(page.content);
    g_object_unref(policies);
    WebKitSettings* settings = webkit_web_view_get_settings(page.view);
    // Media start from scripts, as the preview's play button does.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // A local page (its scheme is one, for its media) would otherwise be kept from its own
    // routes and from the workers it makes.
    webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
    g_signal_connect(page.view, "web-process-terminated", G_CALLBACK(on_crashed), nullptr);
    return page;
}

// The drawing path a second window's page takes; none: WebKit's own choice.
using Drawing = std::optional<WebKitHardwareAccelerationPolicy>;

// The drawing of the last second window: the spare is made with it, as the next one most likely
// wants it.
Drawing& spare_drawing() {
    static Drawing drawing;
    return drawing;
}

void set_drawing(WebKitWebView* view, Drawing drawing) {
    if (drawing) webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), *drawing);
}

// Starting a context's page and network processes takes WebKit about half a second, longer
// than a second window may take to show. Once a window's page is up, one page waits ready for
// the next second window with its processes running, on an empty page of its own scheme.
std::optional<Page>& spare() {
    static std::optional<Page> page;
    return page;
}

gboolean make_spare(gpointer) {
    if (!spare()) {
        spare() = make_page(webkit_website_data_manager_new_ephemeral());
        set_drawing(spare()->view, spare_drawing());
        webkit_web_view_load_uri(spare()->view, "quillora://app/");
    }
    return G_SOURCE_REMOVE;
}

// A page's drawing path is set before its process draws anything: switched on a page already up,
// WebKit's page process was seen to crash in its first paint.
Page take_spare(Drawing drawing) {
    spare_drawing() = drawing;
    if (spare()) {
        WebKitSettings* settings = webkit_web_view_get_settings(spare()->view);
        const auto policy = webkit_settings_get_hardware_acceleration_policy(settings);
        if (policy == drawing.value_or(policy)) {
            Page page = std::move(*spare());
            spare().reset();
            return page;
        }
        // Made for another kind of window: the next spare is made for this kind.
        webkit_web_view_terminate_web_process(spare()->view);
        g_object_unref(spare()->view);
        spare().reset();
    }
    Page page = make_page(webkit_website_data_manager_new_ephemeral());
    set_drawing(page.view, drawing);
    return page;
}

std::shared_ptr<Window> make_window(const Setup& setup, Options options, Page page) {
    auto w = std::make_shared<Window>();
    w->self = w;
    w->options = std::move(options);
    w->waker = std::make_shared<Waker>();
    w->waker->target = w.get();

    *page.slot = w;
    w->view = page.view;
    listen_to_page(page.content, *w);
    webkit_web_view_set_background_color(w->view, &setup.background);
    handle_file_chooser(w);
    keep_page_home(w);
    handle_drops(w);
    handle_tooltips(*w);
    g_signal_connect_data(
        w->view, "web-process-terminated", G_CALLBACK(on_page_ended), new std::weak_ptr<Window>(w),
        [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Window>*>(data); }, G_CONNECT_DEFAULT);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), setup.title.c_str());
    if (setup.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(w->window);
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, visual);
        gtk_widget_set_app_paintable(w->window, TRUE);
        set_see_through_base(screen, w->view);
        g_signal_connect_object(screen, "composited-changed", G_CALLBACK(set_see_through_base), w->view,
                                G_CONNECT_DEFAULT);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
    g_object_unref(w->view);  // the window holds it now
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w.get());
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_state), w.get());
    g_signal_connect(w->window, "key-press-event", G_CALLBACK(on_key), w.get());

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
        evaluate_script(*raw, eval, script, messages);
    };
    host.copy_text = copy_to_clipboard;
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

}  // namespace

void page_came_up(Window& w) {
    // The next spare starts once this page is up, so the two don't compete for the processor.
    if (!std::exchange(w.spare_when_ready, false)) return;
    g_idle_add_full(G_PRIORITY_LOW, make_spare, nullptr, nullptr);
}

void step(Window& w) {
    if (w.destroyed || !w.rt) return;
    run_ready(*w.rt);
    arm_timer(w);
}

base::Result<void> init() {
    // Without an accessibility bus GTK would try to reach one on every start.
    if (!g_getenv("NO_AT_BRIDGE")) base::process::set_environment("NO_AT_BRIDGE", "1");
    // WebKit's media player loads only the protocols it knows unless told of ours; the page's
    // processes inherit this.
    std::string protocols = "quillora";
    if (const char* more = g_getenv("WEBKIT_GST_ALLOWED_URI_PROTOCOLS"); more && *more)
        protocols = std::string(more) + ",quillora";
    base::process::set_environment("WEBKIT_GST_ALLOWED_URI_PROTOCOLS", protocols);
    // Without a render node WebKit's DMA-BUF renderer paints in software on several cores at
    // once while a video plays, where its other path needs a fraction of one: the main window
    // takes the other path, and the renderer hands see-through windows' frames over in shared
    // memory. The page's processes inherit the choice; a person's own setting stands.
    if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") && !g_getenv("WEBKIT_DMABUF_RENDERER_FORCE_SHM") &&
        !render_node_usable()) {
        base::process::set_environment("WEBKIT_DMABUF_RENDERER_FORCE_SHM", "1");
        drawn_without_gpu() = true;
    }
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
    // Asked anew for each main window, whose page processes start with it: the sound server may
    // have changed since the last one. Then followed for as long as the window lives.
    const SoundOutput sound = sound_output();
    Page page = make_page(setup.data);
    if (drawn_without_gpu())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(page.view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto w = make_window(setup, std::move(options), std::move(page));
    w->sound = sound;
    watch_sound(w);
    w->hide_on_close = settings.hide_on_close;
    w->on_close = settings.on_close;
    w->on_quit_key = settings.on_quit_key;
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
    setup.transparent = settings.transparent;
    setup.background = {0.094, 0.094, 0.106, settings.transparent ? 0.0 : 1.0};
    // WebKit's uncomposited path blends each update of a see-through page over the last one: a
    // moving selection would leave its earlier outlines, and the dim would deepen with each move.
    // A composited page replaces its whole picture. Without a GPU an opaque page is drawn as the
    // main window's is: composited in shared memory, a full-screen window's page was seen never
    // to reach the screen.
    Drawing drawing;
    if (settings.transparent) drawing = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    else if (drawn_without_gpu()) drawing = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    auto w = make_window(setup, std::move(options), take_spare(drawing));
    GtkWindow* window = GTK_WINDOW(w->window);
    gtk_window_set_decorated(window, settings.decorated);
    gtk_window_set_resizable(window, settings.resizable);
    gtk_window_set_keep_above(window, settings.always_on_top);
    w->keep_above = settings.always_on_top;
    w->escape_closes = settings.escape_closes;
    // A window that can't be resized takes the size its content asks for; a full-screen one the
    // monitor's.
    if (!settings.cover_monitor)
        gtk_widget_set_size_request(GTK_WIDGET(w->view), static_cast<int>(std::lround(settings.width)),
                                    static_cast<int>(std::lround(settings.height)));
    gtk_window_set_default_size(window, static_cast<int>(std::lround(settings.width)),
                                static_cast<int>(std::lround(settings.height)));
    gtk_window_set_gravity(window, GDK_GRAVITY_STATIC);  // the position is the inner one
    gtk_window_move(window, static_cast<int>(std::lround(settings.x)), static_cast<int>(std::lround(settings.y)));
    if (settings.cover_monitor) {
        // The desktop sizes only a window that may change its size.
        gtk_window_set_resizable(window, TRUE);
        GdkDisplay* display = gdk_display_get_default();
        int on = -1;
        for (int i = 0; i < gdk_display_get_n_monitors(display) && on < 0; ++i) {
            GdkRectangle r;
            gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
            if (std::lround(settings.x) == r.x && std::lround(settings.y) == r.y) on = i;
        }
        if (on >= 0) gtk_window_fullscreen_on_monitor(window, gtk_window_get_screen(window), on);
        else gtk_window_fullscreen(window);
    }
    gtk_widget_show_all(w->window);
    begin(w, std::move(root));
    return w;
}

void run() { gtk_main(); }
void quit() { gtk_main_quit(); }

void end_pages() {
    for (const auto& w : open_windows())
        if (w->view) webkit_web_view_terminate_web_process(w->view);
    if (!spare()) return;
    webkit_web_view_terminate_web_process(spare()->view);
    g_object_unref(spare()->view);
    spare().reset();
}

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

void close(Window& w) {
    if (!w.window || w.destroyed) return;
    if (w.on_close) {
        auto act = w.on_close;
        act();
        return;
    }
    gtk_widget_hide(w.window);
    if (w.hide_on_close) return;
    // Destroyed later: the close may come from a handler of the window's own runtime.
    w.destroyed = true;
    g_idle_add(on_destroy_later, new std::weak_ptr<Window>(w.self));
}

}  // namespace ui::host

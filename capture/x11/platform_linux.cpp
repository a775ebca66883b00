// Recording on Linux's X display: windows, monitors and the pointer (XRandR, EWMH, XQueryPointer).
#include "capture/x11/platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>

#include "capture/frame.h"
#include "capture/x11/presses_linux.h"

namespace quillora_capture::x11 {

namespace {

// Xlib's error handler belongs to the whole process, and its default ends the process. A window
// may close between two of our requests, so errors on our own connections are dropped and
// everyone else's go to the handler that was there before (GTK's, in the application).
std::mutex own_mutex;
std::set<::Display*> own_connections;
XErrorHandler previous_handler = nullptr;

int on_x_error(::Display* d, XErrorEvent* e) {
    {
        std::lock_guard lock(own_mutex);
        if (own_connections.contains(d)) return 0;
    }
    return previous_handler ? previous_handler(d, e) : 0;
}

struct Connection {
    ::Display* d = nullptr;
    explicit Connection() {
        d = XOpenDisplay(nullptr);
        if (!d) return;
        std::lock_guard lock(own_mutex);
        static bool installed = false;
        if (!installed) {
            previous_handler = XSetErrorHandler(on_x_error);
            installed = true;
        }
        own_connections.insert(d);
    }
    ~Connection() {
        if (!d) return;
        XCloseDisplay(d);
        std::lock_guard lock(own_mutex);
        own_connections.erase(d);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

Atom atom(::Display* d, const char* name) { return XInternAtom(d, name, False); }

// A property's items (32-bit formats come back as longs), or none when it is absent.
template <class Item>
std::optional<std::vector<Item>> property(::Display* d, ::Window w, Atom name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, type, &actual, &format, &count, &after, &data) != Success)
        return std::nullopt;
    if (actual == None || !data) {
        if (data) XFree(data);
        return std::nullopt;
    }
    std::vector<Item> out;
    if (format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Item>(longs[i]));
    } else if (format == 8) {
        for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Item>(data[i]));
    }
    XFree(data);
    return out;
}

std::optional<std::string> text_property(::Display* d, ::Window w) {
    if (auto utf8 = property<char>(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING")))
        return std::string(utf8->begin(), utf8->end());
    XTextProperty prop{};
    if (!XGetWMName(d, w, &prop) || !prop.value) return std::nullopt;
    std::string out;
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && list) {
        if (count > 0 && list[0]) out = list[0];
        XFreeStringList(list);
    } else {
        out.assign(reinterpret_cast<char*>(prop.value), prop.nitems);
    }
    XFree(prop.value);
    return out;
}

std::optional<SystemWindow> describe_window(::Display* d, ::Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
    SystemWindow out;
    out.window_id = static_cast<uint32_t>(w);
    ::Window root = DefaultRootWindow(d), child = 0;
    int rx = a.x, ry = a.y;
    XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
    // A window that draws its own frame keeps its shadows and resize margins inside itself; nobody
    // sees them as the window, so they are left out.
    const auto borders = property<long>(d, w, atom(d, "_GTK_FRAME_EXTENTS"), XA_CARDINAL);
    const Area seen = frame::visible_part(a.width, a.height, borders.value_or(std::vector<long>{}));
    out.x = rx + seen.x;
    out.y = ry + seen.y;
    out.width = seen.width;
    out.height = seen.height;
    out.inset_x = seen.x;
    out.inset_y = seen.y;
    if (auto types = property<Atom>(d, w, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM); types && !types->empty()) {
        Atom first = types->front();
        out.normal_layer = first == atom(d, "_NET_WM_WINDOW_TYPE_NORMAL") || first == atom(d, "_NET_WM_WINDOW_TYPE_DIALOG");
    }
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_class) out.app = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (auto pid = property<long>(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL); pid && !pid->empty())
        out.pid = static_cast<int>(pid->front());
    bool hidden = false;
    if (auto state = property<Atom>(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM))
        hidden = std::ranges::find(*state, atom(d, "_NET_WM_STATE_HIDDEN")) != state->end();
    out.on_screen = a.map_state == IsViewable && !hidden;
    out.title = text_property(d, w);
    return out;
}

}  // namespace

std::string display_name() {
    const char* v = std::getenv("DISPLAY");
    return v ? v : "";
}

bool display_opens() { return Connection().d != nullptr; }

std::optional<std::vector<SystemWindow>> system_windows() {
    Connection c;
    if (!c.d) return std::nullopt;
    ::Window root = DefaultRootWindow(c.d);
    std::vector<::Window> candidates;
    if (auto clients = property<::Window>(c.d, root, atom(c.d, "_NET_CLIENT_LIST"), XA_WINDOW)) {
        candidates = std::move(*clients);
    } else {
        // No window manager keeps a list: the mapped top-level windows are the clients.
        ::Window root_back = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(c.d, root, &root_back, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(c.d, children[i], &a) && a.map_state != IsUnmapped && !a.override_redirect)
                    candidates.push_back(children[i]);
            }
            if (children) XFree(children);
        }
    }
    std::vector<SystemWindow> out;
    for (::Window w : candidates)
        if (auto info = describe_window(c.d, w)) out.push_back(std::move(*info));
    return out;
}

std::optional<SystemWindow> system_window(uint32_t window_id) {
    Connection c;
    if (!c.d || window_id == 0) return std::nullopt;
    return describe_window(c.d, window_id);
}

std::optional<std::vector<DisplayInfo>> system_displays() {
    Connection c;
    if (!c.d) return std::nullopt;
    std::vector<DisplayInfo> out;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(c.d, &event_base, &error_base)) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(c.d, DefaultRootWindow(c.d), True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            out.push_back({double(m.x), double(m.y), double(m.width), double(m.height), static_cast<uint32_t>(m.name),
                           m.x == 0 && m.y == 0});
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    if (out.empty()) {
        // A server without RandR monitors still has its screen.
        int s = DefaultScreen(c.d);
        out.push_back({0, 0, double(DisplayWidth(c.d, s)), double(DisplayHeight(c.d, s)), 0, true});
    }
    return out;
}

std::optional<std::pair<double, double>> pointer() {
    auto read = pointer_reader();
    auto state = read();
    if (!state) return std::nullopt;
    return std::pair{state->x, state->y};
}

std::function<std::optional<PointerState>()> pointer_reader() {
    auto c = std::make_shared<Connection>();
    const int opcode = c->d ? presses::listen(c->d) : -1;
    // Presses that came in with or after the query's answer may have been made after it, where
    // the pointer had moved on: they are counted with the next reading, whose place is later.
    auto later = std::make_shared<presses::Counted>();
    auto first = std::make_shared<bool>(true);
    return [c, opcode, later, first]() -> std::optional<PointerState> {
        if (!c->d) return std::nullopt;
        presses::Counted counted = *later;
        if (opcode >= 0) {
            const auto before = presses::take(c->d, opcode);
            counted.left += before.left;
            counted.right += before.right;
        }
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(c->d, DefaultRootWindow(c->d), &root, &child, &rx, &ry, &wx, &wy, &mask);
        PointerState state{double(rx), double(ry), (mask & Button1Mask) != 0, (mask & Button3Mask) != 0};
        if (opcode >= 0) {
            *later = presses::take(c->d, opcode);
            // The first reading counts a held button by its state: the press it reflects, queued
            // by the answer, is counted with it, never again.
            if (*first) {
                counted.left += later->left;
                counted.right += later->right;
                *later = {};
            }
            state.presses = PointerState::Presses{counted.left, counted.right};
        }
        *first = false;
        return state;
    };
}

std::shared_ptr<void> hold_window_picture(uint32_t window_id) {
    auto c = std::make_shared<Connection>();
    int event_base = 0, error_base = 0;
    if (!c->d || window_id == 0 || !XCompositeQueryExtension(c->d, &event_base, &error_base)) return nullptr;
    // Drawn into a picture of its own, a window can be read where it lies past the screen's edge;
    // the server lets go of it when this connection closes.
    XCompositeRedirectWindow(c->d, window_id, CompositeRedirectAutomatic);
    XSync(c->d, False);
    return c;
}

}  // namespace quillora_capture::x11

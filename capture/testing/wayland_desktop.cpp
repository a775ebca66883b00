/*
 * Runs a private Wayland desktop for tests, acts as the person in front of it, and measures the
 * colours in the movies recorded from it. start_wayland_desktop brings up a session bus, PipeWire,
 * WirePlumber, mutter or GNOME Shell and, if asked, the portal, waiting for sockets or bus names
 * between steps because later parts connect to earlier ones. The handle it returns shares one
 * WaylandDesktopState, which owns the processes and bus connections and remembers the pointer's
 * place and the last picture client. Input goes through a mutter RemoteDesktop session, so the
 * functions that press or move need a fully started desktop. The picture functions start a client
 * and wait for its mark file, and the signal functions then act on that client. The movie
 * functions stand apart: they run ffmpeg on a file and read raw rgb24 pixels.
 */
#include "capture/testing/wayland_desktop.h"

#include <gio/gio.h>

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <string_view>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "base/process.h"
#include "capture/testing/screen.h"

namespace quillora_capture::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The silent backend: its own connection and main loop on a thread of its own.
struct SilentBackend {
    // Null until start_silent_backend has got that far. The destructor tests the pointers before
    // using them, so a half-built backend can be dropped on an early return.
    GDBusConnection* bus = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    // Filled by hold_call on the loop's thread and emptied by the destructor after that thread is
    // joined, which is why it has no lock.
    std::vector<GDBusMethodInvocation*> held;  // requests it never answers

    // The order matters: the loop is stopped and its thread joined first, so that no call can
    // still be adding to `held` or using the connection while they are released. The loop and its
    // context go last because the thread ran on them.
    ~SilentBackend() {
        if (loop) g_main_loop_quit(loop);
        if (thread.joinable()) thread.join();
        for (auto* i : held) g_object_unref(i);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }
};

// What a WaylandDesktop handle points to. It is filled step by step while the desktop starts, and
// its destructor copes with any stage of that, so a failed start only has to return and what was
// already running is ended.
struct WaylandDesktopState {
    fs::path runtime;
    // An index rather than a pointer, because `children` grows later and may move its elements. It
    // stays right since children are only appended until the destructor runs.
    std::optional<size_t> backend;  // GNOME's portal backend among the children
    std::unique_ptr<SilentBackend> silent;
    // A new child goes to the back, and callers rely on that: right after spawn(), back() is the
    // process just started. The session bus is the first element and so outlives the others at the
    // end.
    std::vector<base::process::Child> children;  // ended in reverse order
    GDBusConnection* bus = nullptr;
    // The object path of mutter's RemoteDesktop session. Empty until the session is created, which
    // tells the destructor whether there is one to stop.
    std::string remote_session;
    // Needed because the pointer is moved by differences. Empty means its place is unknown, and
    // move_pointer then sends it to a corner first.
    std::optional<std::pair<double, double>> pointer;  // where the test last put it
    // Each new picture replaces this pid, so signals go to the newest client. Earlier clients stay
    // in `children` and keep running until the desktop ends.
    std::optional<pid_t> picture;  // the client of known colours last shown
    GDBusConnection* introspecting = nullptr;  // see shell_windows

    // Everything that speaks over the bus is closed while the bus still runs: the extra
    // connection, the remote desktop session, this process's connection and the silent backend.
    // Only then are the children killed, newest first, with the bus daemon last.
    ~WaylandDesktopState() {
        if (introspecting) {
            g_dbus_connection_close_sync(introspecting, nullptr, nullptr);
            g_object_unref(introspecting);
        }
        if (bus) {
            if (!remote_session.empty()) {
                // A failed Stop is ignored, since mutter may already be gone. The 2 second limit
                // keeps a hung compositor from holding up the end of a test.
                GVariant* r = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.RemoteDesktop", remote_session.c_str(),
                                                          "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr,
                                                          nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
                if (r) g_variant_unref(r);
            }
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        silent.reset();
        while (!children.empty()) {
            // Killed and then waited for before the next one, so that a process is gone and reaped
            // before the one it was started on top of is ended.
            base::process::kill(children.back());
            (void)base::process::wait(children.back());
            children.pop_back();
        }
    }
};

namespace {

// Takes ownership of the error and frees it, so the caller must not touch `e` afterwards, and must
// set it to null before passing it to GLib again. A null error gives "unknown error".
std::string error_text(GError* e) {
    std::string t = e && e->message ? e->message : "unknown error";
    if (e) g_error_free(e);
    return t;
}

// A call that fails or takes longer than 2 seconds counts as "not owned". That suits
// wait_for_name, which simply asks again until its own deadline.
bool name_owned(GDBusConnection* bus, const char* name) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                              "NameHasOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"),
                                              G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!r) return false;
    gboolean owned = FALSE;
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
    return owned;
}

// Owning its name is the sign that a service is ready to be called. The deadline is looked at
// between calls, so a slow last call can stretch the 30 seconds by about 2 more.
base::Result<void> wait_for_name(WaylandDesktopState& s, const char* name, const char* who) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!name_owned(s.bus, name)) {
        if (std::chrono::steady_clock::now() > deadline) return base::fail(std::string(who) + " never took " + name + ".");
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// Used for the sockets that PipeWire and the compositor create in the runtime folder. An error
// while looking, such as a missing folder, reads as "not there yet" and ends in the timeout
// message.
base::Result<void> wait_for_file(const fs::path& file, const char* who) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::error_code ec;
    while (!fs::exists(file, ec)) {
        if (std::chrono::steady_clock::now() > deadline) return base::fail(std::string(who) + " never made " + file.string() + ".");
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

// Reads dbus-daemon's first line, its address, within a bound.
base::Result<void> wait_for_address(base::process::Child& daemon) {
    // Polled before each read because a plain read would block for as long as the daemon stays
    // silent, and the deadline would never be looked at.
    const int fd = base::process::output_descriptor(daemon);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string got;
    while (got.find('\n') == std::string::npos) {
        // Worked out afresh in each round, so output arriving in pieces doesn't extend the wait:
        // after 12 s of waiting the next poll gets at most 18000 ms, which also fits poll's int.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return base::fail("dbus-daemon never said its address.");
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides
        // whether to go on.
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[256];
        auto n = base::process::read(daemon, buffer);
        if (!n || *n == 0) return base::fail("dbus-daemon ended before it said its address.");
        got.append(buffer, *n);
    }
    // The text itself is dropped. The address is already known from the config that
    // write_bus_config wrote; the line only shows that the daemon is ready.
    return {};
}

// The environment for the desktop's parts and for the test's clients. `wayland` is false for what
// runs before or beneath the compositor and for the compositor itself, and true for programs that
// open windows on it.
std::vector<std::pair<std::string, std::optional<std::string>>> environment(const WaylandDesktopState& s, bool wayland) {
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"XDG_RUNTIME_DIR", s.runtime.string()},
        // The desktop's stores (the permission store keeps restore tokens) stay in the test's folder.
        {"HOME", s.runtime.string()},
        {"XDG_DATA_HOME", (s.runtime / "data").string()},
        {"XDG_CONFIG_HOME", (s.runtime / "config").string()},
        {"XDG_CACHE_HOME", (s.runtime / "cache").string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (s.runtime / "bus").string()},
        {"XDG_CURRENT_DESKTOP", "GNOME"},
        {"XDG_SESSION_TYPE", "wayland"},
        {"DISPLAY", std::nullopt},
        {"PULSE_SERVER", std::nullopt},
        {"GSETTINGS_BACKEND", "memory"},
        {"NO_AT_BRIDGE", "1"},
        {"GTK_A11Y", "none"},
    };
    if (wayland) {
        // The same name is given to the compositor as --wayland-display and is the socket file the
        // start-up waits for. Change it in one place and clients look for a display that isn't
        // there.
        env.push_back({"WAYLAND_DISPLAY", "wayland-q"});
        env.push_back({"GDK_BACKEND", "wayland"});
    } else {
        env.push_back({"WAYLAND_DISPLAY", std::nullopt});
    }
    return env;
}

// Starts a child and hands it to the state, without waiting for it to be ready: the caller follows
// with wait_for_name, wait_for_file or wait_for_address. `output` is true where the caller reads
// what the child prints, as with the bus daemons.
base::Result<void> spawn(WaylandDesktopState& s, std::vector<std::string> argv, bool wayland, const char* log,
                         bool output = false) {
    base::process::Command c;
    c.argv = std::move(argv);
    c.env = environment(s, wayland);
    c.output = output ? base::process::Out::Stream : base::process::Out::Null;
    // Setting QUILLORA_TEST_DESKTOP_LOG, to whatever value, lets the children's error output
    // through to the test's own, which is the way to see why a part of the desktop didn't come up.
    c.error = std::getenv("QUILLORA_TEST_DESKTOP_LOG") ? base::process::Out::Inherit : base::process::Out::Null;
    (void)log;
    c.own_group = true;
    auto child = base::process::spawn(c);
    if (!child) return base::fail(child.error().text);
    s.children.push_back(std::move(*child));
    return {};
}

// The interface the silent backend shows in place of GNOME's. GDBus checks incoming calls against
// it, so a method or signature left out here would be answered with an error at once instead of
// being held.
constexpr const char* silent_xml =
    "<node><interface name='org.freedesktop.impl.portal.ScreenCast'>"
    "<method name='CreateSession'><arg type='o' direction='in'/><arg type='o' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='u' direction='out'/>"
    "<arg type='a{sv}' direction='out'/></method>"
    "<method name='SelectSources'><arg type='o' direction='in'/><arg type='o' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='u' direction='out'/>"
    "<arg type='a{sv}' direction='out'/></method>"
    "<method name='Start'><arg type='o' direction='in'/><arg type='o' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='a{sv}' direction='in'/><arg type='u' direction='out'/>"
    "<arg type='a{sv}' direction='out'/></method>"
    "<property name='AvailableSourceTypes' type='u' access='read'/>"
    "<property name='AvailableCursorModes' type='u' access='read'/>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

void hold_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
    // Kept, never answered.
    static_cast<SilentBackend*>(data)->held.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
}

// Properties are answered, unlike methods, so the portal can read what the backend offers and go
// on to make the call that then hangs. A name other than the first two gets 4; in silent_xml that
// leaves `version`.
GVariant* offer_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer) {
    const std::string n = name;
    return g_variant_new_uint32(n == "AvailableSourceTypes" ? 3u : n == "AvailableCursorModes" ? 7u : 4u);
}

// Claims the bus name of GNOME's portal backend from inside the test process, so the portal finds
// a backend that is present but never replies. On failure the half-built object cleans up after
// itself and `s.silent` stays empty.
base::Result<void> start_silent_backend(WaylandDesktopState& s, const std::string& address) {
    auto b = std::make_unique<SilentBackend>();
    GError* e = nullptr;
    b->context = g_main_context_new();
    b->loop = g_main_loop_new(b->context, FALSE);
    // GDBus delivers an object's calls in the context that is the thread's default when the object
    // is registered. Pushing the backend's own context here sends them to its thread; without it
    // they would wait for a default main loop.
    g_main_context_push_thread_default(b->context);
    b->bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    if (!b->bus) {
        // The push has to be undone on this way out too, or the calling thread would keep a
        // default context that is about to be freed.
        g_main_context_pop_thread_default(b->context);
        return base::fail("The silent backend's bus doesn't open: " + error_text(e));
    }
    // With exit-on-close set, GIO would end the whole test process when the bus goes away.
    g_dbus_connection_set_exit_on_close(b->bus, FALSE);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(silent_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {hold_call, offer_property, nullptr, {}};
    // The callbacks get the raw pointer b.get(). It stays valid when the unique_ptr is moved into
    // the state below, since moving doesn't move the object itself.
    g_dbus_connection_register_object(b->bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable, b.get(),
                                      nullptr, nullptr);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go.
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(b->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.impl.portal.desktop.gnome", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
    g_main_context_pop_thread_default(b->context);
    if (!owned) return base::fail("The silent backend can't take its name: " + error_text(e));
    g_variant_unref(owned);
    // Started after the object is registered and the name taken. A call that arrives in between
    // waits in the context until the loop runs. The lambda copies the two pointers because `b` is
    // moved away right after.
    b->thread = std::thread([loop = b->loop, context = b->context] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });
    s.silent = std::move(b);
    return {};
}

// A bus config: a bus of `type` listening at `socket`, open to all, starting nothing by itself.
void write_bus_config(const fs::path& config, const char* type, const fs::path& socket) {
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>"
        << type << "</type><listen>unix:path=" << socket.string()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

// GNOME Shell takes a system bus for granted, and on finding systemd's runtime folder asks
// systemd for what this machine's half-present one can't give. Its own mount namespace hides
// that folder and puts the test's system bus where the system's stands; `exec` leaves GNOME
// Shell itself under the child's pid. It runs at desktop_niceness (where that's not allowed,
// nice says so and runs it as it is).
// The virtual monitors of mutter's command line.
std::string monitors(bool second) {
    // The first monitor has the size that share_first_monitor's click positions were measured for.
    // The second is added after it, so the first stays the first.
    std::string out = "--virtual-monitor 1920x1080";
    if (second)
        out += " --virtual-monitor " + std::to_string(second_monitor_size.first) + "x" +
               std::to_string(second_monitor_size.second);
    return out;
}

// Three stages: a private system bus, a private copy of the settings schemas with the test's
// defaults, then the shell itself in a mount namespace. It returns once the Wayland socket exists,
// which is earlier than the end of the shell's start-up; close_overview waits for that.
base::Result<void> start_gnome_shell(WaylandDesktopState& s, bool eval, bool second) {
    const fs::path system_bus = s.runtime / "system_bus";
    const fs::path config = s.runtime / "system_bus.conf";
    write_bus_config(config, "system", system_bus);
    TRY_VOID(spawn(s, {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()}, false,
                   "system-bus", true));
    // The shell is pointed at this bus, so the bus must be listening before the shell starts.
    TRY_VOID(wait_for_address(s.children.back()));
    // "$1" is the system bus's path, passed as an argument so that its characters need no quoting
    // inside the script. Under set -e a failed mount ends the script before the shell starts, and
    // the wait for the Wayland socket then runs out.
    const std::string script =
        "set -e; if [ -d /run/systemd ]; then mount -t tmpfs tmpfs /run/systemd; fi; "
        "if [ -d /run/dbus ]; then mount -t tmpfs tmpfs /run/dbus; ln -s \"$1\" /run/dbus/system_bus_socket; fi; "
        "exec nice -n " + std::to_string(desktop_niceness) + " gnome-shell --headless --wayland --no-x11 " + monitors(second) + " --wayland-display=wayland-q";
    // Its banners would cover the test's windows for seconds after its start; its hot corner
    // would open the overview as the pointer passes the monitor's corner; a new window stands in
    // the middle of the room its top bar leaves.
    const fs::path schemas = s.runtime / "schemas";
    // Shared by the file operations below, which go on past a failure: a schema that can't be
    // copied is passed over, and glib-compile-schemas has the last word.
    std::error_code ec;
    fs::create_directories(schemas, ec);
    for (const auto& entry : fs::directory_iterator("/usr/share/glib-2.0/schemas", ec)) {
        const auto name = entry.path().filename().string();
        if (name.ends_with(".xml") || name.ends_with(".override"))
            fs::copy_file(entry.path(), schemas / name, fs::copy_options::overwrite_existing, ec);
    }
    // The memory settings backend starts empty, so the schemas' defaults are what the shell sees,
    // and changing those defaults is how the test sets them. Override files are applied in the
    // order of their names and the later one wins, hence the "zz-" in front. The temporary stream
    // is closed at the end of the statement, before the compiler reads the file.
    std::ofstream(schemas / "zz-test-desktop.gschema.override") << "[org.gnome.desktop.notifications]\nshow-banners=false\n"
                                                                 "[org.gnome.desktop.interface]\nenable-hot-corners=false\n"
                                                                 "[org.gnome.mutter]\ncenter-new-windows=true\n";
    if (eval) {
        // An extension of one line lets Eval run the test's scripts.
        const fs::path extension = s.runtime / "data" / "gnome-shell" / "extensions" / "eval@quillora.test";
        fs::create_directories(extension, ec);
        std::ofstream(extension / "metadata.json")
            << R"({"uuid": "eval@quillora.test", "name": "Eval", "description": "Tests", "shell-version": ["43"]})";
        std::ofstream(extension / "extension.js")
            << "function init() {}\nfunction enable() { global.context.unsafe_mode = true; }\nfunction disable() {}\n";
        // Appended, as opening the file the usual way would empty it and lose the three settings
        // written above.
        std::ofstream(schemas / "zz-test-desktop.gschema.override", std::ios::app)
            << "[org.gnome.shell]\nenabled-extensions=['eval@quillora.test']\n";
    }
    base::process::Command compile;
    compile.argv = {"glib-compile-schemas", schemas.string()};
    compile.timeout = 30s;
    // Must come after the last write to the folder, because GSettings reads the compiled file and
    // not the sources.
    auto compiled = base::process::run(compile);
    if (!compiled || !compiled->ok()) return base::fail("GNOME's settings schemas don't compile for the test's desktop.");

    base::process::Command c;
    // Private propagation keeps the mounts made by the script inside this namespace; the machine's
    // own /run stays as it is. The second "sh" becomes the script's $0, so that the bus path after
    // it is $1. Each program here replaces itself with the next, which keeps the pid.
    c.argv = {"unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", system_bus.string()};
    c.env = environment(s, false);
    c.env.push_back({"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + system_bus.string()});
    c.env.push_back({"XDG_SESSION_DESKTOP", "gnome"});
    c.env.push_back({"DESKTOP_SESSION", "gnome"});
    // GSettings looks in this folder before the system's, so the altered defaults hide the
    // installed ones for this process alone.
    c.env.push_back({"GSETTINGS_SCHEMA_DIR", schemas.string()});
    c.output = base::process::Out::Null;
    c.error = std::getenv("QUILLORA_TEST_DESKTOP_LOG") ? base::process::Out::Inherit : base::process::Out::Null;
    c.own_group = true;
    auto child = base::process::spawn(c);
    if (!child) return base::fail("GNOME Shell doesn't start: " + child.error().text);
    // Handed over before the wait, so that a shell which never makes its socket is still ended
    // with the state.
    s.children.push_back(std::move(*child));
    return wait_for_file(s.runtime / "wayland-q", "GNOME Shell");
}

// Returns the reply for the caller to release, or null with `e` set. The reply is a variant inside
// a tuple and has to be unpacked twice.
GVariant* shell_overview(WaylandDesktopState& s, GError** e) {
    return g_dbus_connection_call_sync(s.bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                                       g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"), G_VARIANT_TYPE("(v)"),
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, e);
}

// GNOME Shell opens its overview, where windows are shown small, as its start-up ends, which
// may come after its names are taken: put away, as a person would, and held so for a while, so
// windows stand where the desktop placed them.
base::Result<void> close_overview(WaylandDesktopState& s) {
    TRY_VOID(wait_for_name(s, "org.gnome.Shell", "GNOME Shell"));
    // A shell drawing in software on a loaded machine may take a minute or more to end its start-up.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The start of the present stretch of "closed" answers. It is moved forward whenever the
    // overview is seen open or the shell doesn't answer.
    auto closed_since = std::chrono::steady_clock::now();
    std::string last = "it never answered";
    for (;;) {
        GError* e = nullptr;
        GVariant* r = shell_overview(s, &e);
        // No answer counts as open: a shell too busy to reply isn't known to have put its overview
        // away.
        bool active = true;
        if (!r) {
            last = "it didn't answer whether it was shown: " + error_text(e);
        } else {
            last = "it was still shown";
            GVariant* v = nullptr;
            g_variant_get(r, "(v)", &v);
            active = g_variant_get_boolean(v);
            g_variant_unref(v);
            g_variant_unref(r);
        }
        const auto now = std::chrono::steady_clock::now();
        // Success needs more than 2 seconds without an open answer. If the overview is closed at 0
        // s and opens by itself at 1.5 s, `closed_since` moves to 1.5 s or a little later, and the
        // function can't return before about 3.5 s. A single closed answer would miss that late
        // opening.
        if (!active && now - closed_since > 2s) return {};
        if (now > deadline) return base::fail("GNOME Shell's overview never went away: " + last + ".");
        if (active) {
            closed_since = now;
            GError* refused = nullptr;
            GVariant* set = g_dbus_connection_call_sync(
                s.bus, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
                g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive", g_variant_new_boolean(FALSE)), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &refused);
            if (set) g_variant_unref(set);
            else last += ", and putting it away failed: " + error_text(refused);
        }
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace

// Each part is waited for before the next that needs it is started. An early return drops the
// state, whose destructor ends what was already running, so no step has to clean up after another.
// The runtime folder must be the test's own, as sockets, configs and stores are all put in it.
base::Result<WaylandDesktop> start_wayland_desktop(const fs::path& runtime, DesktopChoice choice) {
    auto state = std::make_shared<WaylandDesktopState>();
    auto& s = *state;
    s.runtime = runtime;
    std::error_code ec;
    fs::create_directories(runtime, ec);
    // A runtime folder is meant to be for its owner alone, and some programs complain or refuse to
    // use one that is open to others.
    fs::permissions(runtime, fs::perms::owner_all, ec);

    // A bus that starts nothing by itself: every part is started here, and one left out stays out.
    const fs::path config = runtime / "bus.conf";
    write_bus_config(config, "session", runtime / "bus");
    // The bus listens once dbus-daemon prints its address; its socket file comes before that.
    TRY_VOID(spawn(s, {"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()}, false, "dbus",
                   true));
    TRY_VOID(wait_for_address(s.children.back()));
    const std::string address = "unix:path=" + (runtime / "bus").string();
    // This process talks to that bus, and so does what it starts.
    base::process::set_environment("DBUS_SESSION_BUS_ADDRESS", address);
    // This changes the environment of the whole test process and is not put back here, so code in
    // this process that later looks for the session bus or the runtime folder finds this
    // desktop's.
    base::process::set_environment("XDG_RUNTIME_DIR", runtime.string());
    GError* e = nullptr;
    s.bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    if (!s.bus) return base::fail("The test's session bus doesn't open: " + error_text(e));
    // The daemon is killed at the end of each desktop; the test process has to outlive that.
    g_dbus_connection_set_exit_on_close(s.bus, FALSE);

    TRY_VOID(spawn(s, {"pipewire"}, false, "pipewire"));
    // WirePlumber and the compositor connect to PipeWire through this socket.
    TRY_VOID(wait_for_file(runtime / "pipewire-0", "pipewire"));
    TRY_VOID(spawn(s, {"wireplumber"}, false, "wireplumber"));
    if (choice.gnome_shell) {
        TRY_VOID(start_gnome_shell(s, choice.shell_eval, choice.second_monitor));
    } else {
        // At a raised priority, as GNOME Shell is (see start_gnome_shell).
        std::vector<std::string> argv = {"nice", "-n", std::to_string(desktop_niceness), "mutter", "--headless",
                                         "--wayland", "--no-x11", "--virtual-monitor", "1920x1080"};
        if (choice.second_monitor)
            argv.insert(argv.end(), {"--virtual-monitor", std::to_string(second_monitor_size.first) + "x" +
                                                              std::to_string(second_monitor_size.second)});
        argv.push_back("--wayland-display=wayland-q");
        TRY_VOID(spawn(s, std::move(argv), false, "mutter"));
        TRY_VOID(wait_for_file(runtime / "wayland-q", "mutter"));
    }
    // The socket alone isn't enough: these names belong to the services used for recording and for
    // input, and may be taken later than the socket appears.
    TRY_VOID(wait_for_name(s, "org.gnome.Mutter.ScreenCast", "mutter"));
    TRY_VOID(wait_for_name(s, "org.gnome.Mutter.RemoteDesktop", "mutter"));
    // Done before the portal and before a client shows a window, so that windows are later seen at
    // full size.
    if (choice.gnome_shell) TRY_VOID(close_overview(s));
    if (choice.portal) {
        // Where the portal keeps what the person allowed, restore tokens among it.
        TRY_VOID(spawn(s, {"/usr/libexec/xdg-permission-store"}, false, "permission-store"));
        TRY_VOID(wait_for_name(s, "org.freedesktop.impl.portal.PermissionStore", "xdg-permission-store"));
        // The silent backend wins if both choices are set. With neither, the portal runs with no
        // backend on the bus, as this bus starts none by itself.
        if (choice.backend_silent) {
            TRY_VOID(start_silent_backend(s, address));
        } else if (choice.backend_running) {
            TRY_VOID(spawn(s, {"/usr/libexec/xdg-desktop-portal-gnome"}, true, "portal-gnome"));
            // Remembered so that end_sharing can find the process. The silent backend isn't a
            // process and leaves this empty.
            s.backend = s.children.size() - 1;
            TRY_VOID(wait_for_name(s, "org.freedesktop.impl.portal.desktop.gnome", "xdg-desktop-portal-gnome"));
        }
        // Started once the chosen backend owns its name, so the portal doesn't meet a bus on which
        // its backend is still missing.
        TRY_VOID(spawn(s, {"/usr/libexec/xdg-desktop-portal", "-r"}, true, "portal"));
        TRY_VOID(wait_for_name(s, "org.freedesktop.portal.Desktop", "xdg-desktop-portal"));
    }

    // The person's hands.
    GVariant* created = g_dbus_connection_call_sync(s.bus, "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                                    "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr,
                                                    G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
    if (!created) return base::fail("mutter's remote desktop doesn't open: " + error_text(e));
    const gchar* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    // Copied, because `path` points into `created`, which is released on the next line.
    s.remote_session = path;
    g_variant_unref(created);
    // mutter takes input from a session only once it is started, so this must come before the
    // first press or move.
    GVariant* started = g_dbus_connection_call_sync(s.bus, "org.gnome.Mutter.RemoteDesktop", s.remote_session.c_str(),
                                                    "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
    if (!started) return base::fail("mutter's remote desktop doesn't start: " + error_text(e));
    g_variant_unref(started);
    return WaylandDesktop{state};
}

namespace {

// Calls one method of the remote desktop session. A fresh `parameters` from g_variant_new is taken
// over by the call, so callers build it in place and don't release it. The method's name goes into
// the error text.
base::Result<void> remote(WaylandDesktop& d, const char* method, GVariant* parameters) {
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_sync(d.state->bus, "org.gnome.Mutter.RemoteDesktop", d.state->remote_session.c_str(),
                                              "org.gnome.Mutter.RemoteDesktop.Session", method, parameters, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
    if (!r) return base::fail(std::string(method) + ": " + error_text(e));
    g_variant_unref(r);
    return {};
}

}  // namespace

// Needs a desktop started with both gnome_shell and shell_eval. A script is sent again every 200
// ms until the shell reports success, so one that fails half-way is run repeatedly for up to a
// minute: it should do no harm when repeated.
base::Result<void> shell_eval(WaylandDesktop& d, const std::string& script) {
    // The extension is enabled as the shell's start-up ends.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string last;
    for (;;) {
        GError* e = nullptr;
        GVariant* r = g_dbus_connection_call_sync(d.state->bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                                                  "Eval", g_variant_new("(s)", script.c_str()), G_VARIANT_TYPE("(bs)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
        if (r) {
            gboolean ok = FALSE;
            const gchar* said = nullptr;
            g_variant_get(r, "(b&s)", &ok, &said);
            // Holds the shell's own words about a failure, copied before the reply is released,
            // for the message given at the deadline.
            last = said ? said : "";
            g_variant_unref(r);
            if (ok) return {};
        } else {
            last = error_text(e);
        }
        if (std::chrono::steady_clock::now() > deadline) return base::fail("GNOME Shell didn't run the script: " + last);
        std::this_thread::sleep_for(200ms);
    }
}

// A press followed by its release. If the press is refused, the release isn't sent and the error
// is returned.
base::Result<void> press_key(WaylandDesktop& d, uint32_t keysym) {
    TRY_VOID(remote(d, "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, TRUE)));
    std::this_thread::sleep_for(30ms);
    return remote(d, "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, FALSE));
}

// Asks GNOME Shell for its windows' application ids and titles. The first call sets up the extra
// connection and its name, which stay in the state so that later calls only ask.
base::Result<std::vector<ShellWindow>> shell_windows(WaylandDesktop& d) {
    auto& s = *d.state;
    GError* e = nullptr;
    if (!s.introspecting) {
        // GNOME Shell tells its windows only to the portal backends' names; the GTK one's is free on
        // the test's bus, and a connection of its own holds it.
        const std::string address = "unix:path=" + (s.runtime / "bus").string();
        s.introspecting = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &e);
        if (!s.introspecting) return base::fail("The test's bus doesn't open: " + error_text(e));
        // This connection lives as long as the desktop and must not take the test process down
        // with the bus.
        g_dbus_connection_set_exit_on_close(s.introspecting, FALSE);
        GVariant* owned = g_dbus_connection_call_sync(
            s.introspecting, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.impl.portal.desktop.gtk", 4u /* don't queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
        if (!owned) return base::fail("The test can't take the name GNOME Shell tells its windows to: " + error_text(e));
        g_variant_unref(owned);
    }
    // GNOME Shell hears of the name's owner a moment after it is taken.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    GVariant* r = nullptr;
    std::string last;
    while (!r) {
        r = g_dbus_connection_call_sync(s.introspecting, "org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
                                        "org.gnome.Shell.Introspect", "GetWindows", nullptr, G_VARIANT_TYPE("(a{ta{sv}})"),
                                        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
        if (r) break;
        last = error_text(e);
        // error_text has freed the error, and GLib wants a null pointer before the next call can
        // report into it.
        e = nullptr;
        if (std::chrono::steady_clock::now() > deadline) return base::fail("GNOME Shell doesn't tell its windows: " + last);
        std::this_thread::sleep_for(100ms);
    }
    std::vector<ShellWindow> out;
    GVariantIter* windows = nullptr;
    g_variant_get(r, "(a{ta{sv}})", &windows);
    guint64 id = 0;
    GVariant* properties = nullptr;
    // "@a{sv}" hands out a new reference each time round, released at the end of the loop body.
    // The "&s" strings below belong to the properties and are copied into the window first. A
    // window lacking a property keeps that field empty.
    while (g_variant_iter_next(windows, "{t@a{sv}}", &id, &properties)) {
        ShellWindow w;
        const gchar* text = nullptr;
        if (g_variant_lookup(properties, "app-id", "&s", &text)) w.app_id = text;
        if (g_variant_lookup(properties, "title", "&s", &text)) w.title = text;
        out.push_back(std::move(w));
        g_variant_unref(properties);
    }
    g_variant_iter_free(windows);
    g_variant_unref(r);
    return out;
}

base::Result<void> move_pointer(WaylandDesktop& d, double x, double y) {
    // Relative moves need no stream: the first goes by the top-left corner, later ones straight on.
    auto& from = d.state->pointer;
    if (!from) {
        // Farther than the monitors reach, so the compositor stops the pointer at the corner, and
        // from there its place is known to be 0, 0.
        TRY_VOID(remote(d, "NotifyPointerMotionRelative", g_variant_new("(dd)", -10000.0, -10000.0)));
        from = std::pair{0.0, 0.0};
    }
    // Going from 790, 581 to 1173, 428 sends the difference 383, -153. This holds only while
    // nothing else moves the pointer, so moves must go through this function.
    TRY_VOID(remote(d, "NotifyPointerMotionRelative", g_variant_new("(dd)", x - from->first, y - from->second)));
    // Stored after the move succeeded. After a failed move the old place still stands.
    from = std::pair{x, y};
    return {};
}

// One half of a click. The button stays down until the call with false, so a drag is a press, some
// moves and a release.
base::Result<void> press_button(WaylandDesktop& d, bool down) {
    return remote(d, "NotifyPointerButton", g_variant_new("(ib)", 0x110 /* BTN_LEFT */, down ? TRUE : FALSE));
}

std::vector<std::pair<std::string, std::optional<std::string>>> client_environment(const WaylandDesktop& d) {
    return environment(*d.state, true);
}

namespace {

// GNOME's backend exports a request's object while its dialog is up.
bool dialog_up(WaylandDesktop& d) {
    // Asks for the objects below the request path. The outermost node of the reply carries no
    // name, so a "<node name=" in it means there is at least one request. A backend that isn't
    // running gives no reply and reads as "no dialog".
    GVariant* r = g_dbus_connection_call_sync(d.state->bus, "org.freedesktop.impl.portal.desktop.gnome",
                                              "/org/freedesktop/portal/desktop/request", "org.freedesktop.DBus.Introspectable",
                                              "Introspect", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                              nullptr, nullptr);
    if (!r) return false;
    const gchar* xml = nullptr;
    g_variant_get(r, "(&s)", &xml);
    const bool up = xml && std::string(xml).find("<node name=") != std::string::npos;
    g_variant_unref(r);
    return up;
}

}  // namespace

// A single look that doesn't wait, for tests that watch the dialog come and go themselves.
bool dialog_open(WaylandDesktop& d) { return dialog_up(d); }

// For a desktop with two monitors, where the keys of answer_dialog wouldn't do because nothing is
// chosen beforehand. The positions depend on the first monitor's size and the dialog's layout; if
// either changes they must be measured again.
base::Result<void> share_first_monitor(WaylandDesktop& d) {
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!dialog_up(d)) {
        if (std::chrono::steady_clock::now() > deadline) return base::fail("The desktop's Screen Share dialog never came up.");
        std::this_thread::sleep_for(50ms);
    }
    // The request is exported before its window is on the screen. A click sent at once would land
    // on whatever lies beneath.
    std::this_thread::sleep_for(3s);
    // With several monitors none is chosen; the person clicks the first in the dialog's list,
    // then Share. The dialog stands in the middle of the first monitor, its list of monitors
    // below the "Remember this selection" box.
    const auto before = d.state->pointer;
    // The pauses give the desktop time to notice the pointer over the new spot, to see a press and
    // a release apart, and to act on the click before the next one.
    auto click = [&](double x, double y) -> base::Result<void> {
        TRY_VOID(move_pointer(d, x, y));
        std::this_thread::sleep_for(200ms);
        TRY_VOID(press_button(d, true));
        std::this_thread::sleep_for(50ms);
        TRY_VOID(press_button(d, false));
        std::this_thread::sleep_for(300ms);
        return {};
    };
    // The monitor first and Share second: the order can't be turned round, since there is nothing
    // to share until one is chosen.
    TRY_VOID(click(790, 581));
    TRY_VOID(click(1173, 428));
    // Puts the pointer back where the test had it, as the clicks moved it. If the test had never
    // placed it, it stays at 1173, 428.
    if (before) TRY_VOID(move_pointer(d, before->first, before->second));
    return {};
}

base::Result<void> answer_dialog(WaylandDesktop& d, bool share) {
    // A loaded machine was seen to take half a minute to start the window's recording.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (!dialog_up(d)) {
        if (std::chrono::steady_clock::now() > deadline) return base::fail("The desktop's Screen Share dialog never came up.");
        std::this_thread::sleep_for(50ms);
    }
    if (!share) {
        // Escape cancels wherever the focus stands in the dialog. One pressed before the dialog
        // has the keyboard (a busy machine maps it late) is lost, and nothing else happens, so
        // it is pressed again until the dialog is gone.
        while (dialog_up(d)) {
            if (std::chrono::steady_clock::now() > deadline) return base::fail("The desktop's Screen Share dialog never closed.");
            TRY_VOID(press_key(d, 0xff1b));
            // Up to 20 looks with 50 ms between them, a second or somewhat more, before Escape is
            // pressed again. The loop stops as soon as the dialog is gone, so normally no further
            // key is sent that could reach another window.
            for (int i = 0; i < 20 && dialog_up(d); ++i) std::this_thread::sleep_for(50ms);
        }
        return {};
    }
    // Mapped and given the keyboard a moment after its request is exported; on a busy machine
    // keys sent sooner were seen to miss it.
    std::this_thread::sleep_for(3s);
    // From the preselected monitor the Tab key reaches Share fourth.
    for (int i = 0; i < 4; ++i) {
        // Each Tab moves the focus by one, so the count of four depends on the order of the
        // dialog's controls and on a monitor being preselected. The pause lets the focus move
        // before the next key.
        TRY_VOID(press_key(d, 0xff09));
        std::this_thread::sleep_for(100ms);
    }
    // Goes to whatever has the focus after the Tabs. The function returns without waiting for the
    // dialog to close or for the recording to begin.
    return press_key(d, 0xff0d);
}

namespace {

// The test's client marks each window of its own drawn, which a loaded machine was seen to take
// seconds over; then a second for the desktop to show it.
base::Result<void> wait_drawn(const fs::path& mark, const char* never) {
    // Filled when looking fails, which then counts as "not drawn yet" instead of throwing.
    std::error_code ec;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(mark, ec)) {
        if (std::chrono::steady_clock::now() > deadline) return base::fail(never);
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(1s);
    return {};
}

// Starts a client and returns when it has drawn. The mark's path is the client's first argument,
// followed by `args`, and the default program can be replaced by another that keeps the same
// agreement.
base::Result<void> show_picture(WaylandDesktop& d, std::vector<std::string> args,
                                const char* program = CAPTURE_TEST_WAYLAND_PICTURE) {
    const fs::path mark = d.state->runtime / "picture-drawn";
    std::error_code ec;
    // A mark left by an earlier picture would end the wait at once, before the new window is
    // there, so it has to go before the client starts.
    fs::remove(mark, ec);
    std::vector<std::string> argv = {program, mark.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    TRY_VOID(spawn(*d.state, std::move(argv), true, "picture"));
    // Set before the wait, so signals go to this client from now on, even if the wait then fails.
    d.state->picture = d.state->children.back().pid;
    return wait_drawn(mark, "The test's client of known colours never drew.");
}

}  // namespace

// The time is taken just after the signal is sent and not when the client has redrawn, so a delay
// measured from it includes the client's drawing.
base::Result<std::chrono::steady_clock::time_point> flip_picture(WaylandDesktop& d) {
    if (!d.state->picture) return base::fail("No client of known colours is shown.");
    if (::kill(*d.state->picture, SIGUSR1) != 0) return base::fail("The client of known colours has gone.");
    return std::chrono::steady_clock::now();
}

// Runs the recorder as a process of its own, which a test can end or kill without harming itself.
// The child isn't added to the desktop's children: on success the caller owns it and has to end
// it.
base::Result<base::process::Child> start_recording_process(WaylandDesktop& d, const fs::path& folder) {
    base::process::Command c;
    c.argv = {CAPTURE_TEST_PICTURE, "record-wayland", folder.string()};
    c.env = environment(*d.state, true);
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Inherit;
    auto child = TRY(base::process::spawn(c));
    // Past this point a plain return would leave the recorder running, so every failure goes
    // through here, which kills and reaps it first.
    auto fail = [&](const std::string& text) -> base::Result<base::process::Child> {
        base::process::kill(child);
        (void)base::process::wait(child);
        return base::fail(text);
    };
    // The recorder's request is what brings the dialog up, so the process must be started before
    // the dialog can be answered.
    if (auto shared = answer_dialog(d, true); !shared) return fail(shared.error().text);
    // A loaded machine was seen to take half a minute to start a recording after the dialog.
    auto line = read_line(child, 60s);
    if (!line) return fail(line.error().text);
    // The word the recorder prints when it is recording. Other text is passed on in the error,
    // since it may say what went wrong.
    if (*line != "started") return fail("The recording process said \"" + *line + "\".");
    return child;
}

// With no size given, the client gets only the mark's path.
base::Result<void> show_halves(WaylandDesktop& d) { return show_picture(d, {}); }

base::Result<void> show_quarters(WaylandDesktop& d, int width, int height) {
    return show_picture(d, {std::to_string(width), std::to_string(height)});
}

// Returns the size of the window's frame as the client reports it, which needn't be the size asked
// for.
base::Result<std::pair<int, int>> show_shadowed_quarters(WaylandDesktop& d, int width, int height) {
    TRY_VOID(show_picture(d, {std::to_string(width), std::to_string(height), "shadowed"}));
    // Zeros stand for "not told": if the file is empty or holds no numbers, the test below catches
    // it and the caller doesn't get a wrong size.
    std::pair<int, int> frame{0, 0};
    // The mark file doubles as the client's report, holding width and height. It is read after
    // show_picture's last second of waiting, which also gives the client time to finish writing
    // it.
    std::ifstream(d.state->runtime / "picture-drawn") >> frame.first >> frame.second;
    if (frame.first <= 0 || frame.second <= 0) return base::fail("The test's shadowed window didn't tell its frame.");
    return frame;
}

// The report has the same form as the shadowed window's. The client started here is the one meant
// for toggle_maximised and make_smaller.
base::Result<std::pair<int, int>> show_resizable_quarters(WaylandDesktop& d, int width, int height) {
    TRY_VOID(show_picture(d, {std::to_string(width), std::to_string(height), "resizable"}));
    std::pair<int, int> frame{0, 0};
    std::ifstream(d.state->runtime / "picture-drawn") >> frame.first >> frame.second;
    if (frame.first <= 0 || frame.second <= 0) return base::fail("The test's resizable window didn't tell its frame.");
    return frame;
}

namespace {

// Shared by the functions that tell the client to change its window. They return when the signal
// is sent, so a test has to wait for the change itself, counting from the returned time.
base::Result<std::chrono::steady_clock::time_point> signal_picture(WaylandDesktop& d, int signal) {
    if (!d.state->picture) return base::fail("No client of known colours is shown.");
    if (::kill(*d.state->picture, signal) != 0) return base::fail("The client of known colours has gone.");
    return std::chrono::steady_clock::now();
}

}  // namespace

base::Result<std::chrono::steady_clock::time_point> toggle_maximised(WaylandDesktop& d) {
    return signal_picture(d, SIGUSR2);
}

// SIGWINCH is ignored by a process that doesn't handle it, so a client without a handler would
// stay as it is and no error would show here.
base::Result<std::chrono::steady_clock::time_point> make_smaller(WaylandDesktop& d) {
    return signal_picture(d, SIGWINCH);
}

// Uses a different client, which gets the title and the path of a file as its last two arguments.
// That file is the one drop_title makes, so the name must be the same in both functions.
base::Result<void> show_titled_quarters(WaylandDesktop& d, int width, int height, const std::string& title) {
    return show_picture(d, {std::to_string(width), std::to_string(height), title, (d.state->runtime / "drop-title").string()},
                        CAPTURE_TEST_WAYLAND_UNTITLED);
}

base::Result<void> drop_title(WaylandDesktop& d) {
    // The client marks its untitled window drawn as it marked the first.
    const fs::path drawn = d.state->runtime / "picture-drawn";
    std::error_code ec;
    // Removed before the client is told to act. The other way round, a quick client could make its
    // new mark first, and removing that would leave the wait below to run out.
    fs::remove(drawn, ec);
    // Creating the empty file is the whole message; nothing is written into it.
    std::ofstream(d.state->runtime / "drop-title").flush();
    return wait_drawn(drawn, "The test's untitled window never drew.");
}
// The mean colours of `columns` upright strips of the frame at `at` seconds, from left to right.
// With 4 columns a frame 1920 wide gives four colours, each the mean of a strip 480 wide and as
// high as the picture. Empty when ffmpeg fails, so callers should check the size before using an
// element.
std::vector<std::array<int, 3>> columns_at(const std::filesystem::path& movie, double at, int columns) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-ss", std::to_string(at), "-i", movie.string(), "-frames:v", "1",
              "-vf", "scale=" + std::to_string(columns) + ":1:flags=area", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"};
    c.timeout = 60s;
    auto done = base::process::run(c);
    std::vector<std::array<int, 3>> out;
    if (!done || !done->ok()) return out;
    // Three bytes make a colour, and an incomplete one at the end is left out. The bytes are plain
    // chars, which may be signed: without the cast to uint8_t a value of 200 could come out as
    // -56.
    for (size_t i = 0; i + 2 < done->output.size(); i += 3)
        out.push_back({uint8_t(done->output[i]), uint8_t(done->output[i + 1]), uint8_t(done->output[i + 2])});
    return out;
}

namespace {

// A movie's frame at `at` seconds through `filter`, in rgb24; empty when ffmpeg can't read it.
std::string raw_frame(const fs::path& movie, double at, const std::string& filter) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-ss", std::to_string(at), "-i", movie.string(), "-frames:v", "1"};
    // Without a filter the frame comes out at full size, width times height times 3 bytes with no
    // header, so the reader has to know the width.
    if (!filter.empty()) c.argv.insert(c.argv.end(), {"-vf", filter});
    c.argv.insert(c.argv.end(), {"-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    c.timeout = 60s;
    auto done = base::process::run(c);
    if (!done || !done->ok()) return {};
    return done->output;
}

}  // namespace

// The smallest box around the pixels that `match` accepts. `width` must be the movie's true width,
// as the raw bytes don't tell it; a wrong one would shear the picture and give a meaningless box.
// None when no frame could be read or nothing matches. A single stray match far away stretches the
// box.
std::optional<Box> box_of(const fs::path& movie, double at, int width, bool (*match)(const std::array<int, 3>&)) {
    const std::string raw = raw_frame(movie, at, "");
    if (width <= 0 || raw.empty()) return std::nullopt;
    // Start values beyond the picture on the opposite side, so the first match sets all four.
    // `right` still at -1 afterwards means there was none.
    int left = width, top = INT_MAX, right = -1, bottom = -1;
    const size_t pixels = raw.size() / 3;
    for (size_t i = 0; i < pixels; ++i) {
        const std::array<int, 3> c{uint8_t(raw[3 * i]), uint8_t(raw[3 * i + 1]), uint8_t(raw[3 * i + 2])};
        if (!match(c)) continue;
        // Pixels come row by row: with a width of 1920, pixel 3845 is 2 rows of 1920 and 5 more,
        // so x is 5 and y is 2.
        const int x = int(i % size_t(width)), y = int(i / size_t(width));
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    if (right < 0) return std::nullopt;
    // The encoder keeps colour for pairs of pixels: a box's edge whose pair lies outside it is
    // blended, and matches no longer. Such an edge still differs from the pixel beyond it.
    const int height = int(pixels / size_t(width));
    auto pixel = [&](int x, int y) {
        const size_t i = 3 * (size_t(y) * size_t(width) + size_t(x));
        return std::array<int, 3>{uint8_t(raw[i]), uint8_t(raw[i + 1]), uint8_t(raw[i + 2])};
    };
    // The sum of the differences in the three channels: (130, 10, 10) against (20, 20, 20) gives
    // 110 + 10 + 10 = 130, over the limit of 60, while small coding noise stays under it.
    auto unlike = [&](int x0, int y0, int x1, int y1) {
        const auto a = pixel(x0, y0), b = pixel(x1, y1);
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 60;
    };
    // The edges are probed at the middle of each side, away from the corners, where blending from
    // two sides would meet.
    const int mid_x = (left + right) / 2, mid_y = (top + bottom) / 2;
    // If the matches begin at x = 101 and pixel 100 is a blend, it differs clearly from pixel 99
    // and the edge moves to 100. If 100 is already background, it resembles 99 and the edge stays.
    // It moves by one pixel at most, and the bounds keep both probes inside the picture.
    if (left >= 2 && unlike(left - 1, mid_y, left - 2, mid_y)) --left;
    if (right + 2 < width && unlike(right + 1, mid_y, right + 2, mid_y)) ++right;
    if (top >= 2 && unlike(mid_x, top - 1, mid_x, top - 2)) --top;
    if (bottom + 2 < height && unlike(mid_x, bottom + 1, mid_x, bottom + 2)) ++bottom;
    // Both edges belong to the box, hence the 1: from 100 to 199 is 100 pixels.
    return Box{left, top, right - left + 1, bottom - top + 1};
}

// Cuts the box out first and then shrinks it to a single pixel by area, so ffmpeg does the
// averaging and three bytes come back. The other way round the box's place would be lost.
std::optional<std::array<int, 3>> mean_in(const fs::path& movie, double at, Box b) {
    const std::string raw = raw_frame(movie, at,
                                      "crop=" + std::to_string(b.width) + ":" + std::to_string(b.height) + ":" +
                                          std::to_string(b.x) + ":" + std::to_string(b.y) + ",scale=1:1:flags=area");
    // Fewer than three bytes means that ffmpeg failed or that there is no frame at that time.
    if (raw.size() < 3) return std::nullopt;
    return std::array<int, 3>{uint8_t(raw[0]), uint8_t(raw[1]), uint8_t(raw[2])};
}

// One channel well above the other two: the desktop's own animation may still be blending the
// client in on a loaded machine, which neither black nor the grey desktop passes.
bool reddish(const std::array<int, 3>& c) { return c[0] > 120 && c[0] > 3 * c[1] / 2 + 20 && c[0] > 3 * c[2] / 2 + 20; }
// The mirror of reddish, with blue as the strong channel. (40, 60, 200) passes, as 200 is above 3
// * 60 / 2 + 20 = 110; the greyish (90, 90, 130) doesn't, as 130 is below 155.
bool bluish(const std::array<int, 3>& c) { return c[2] > 120 && c[2] > 3 * c[0] / 2 + 20 && c[2] > 3 * c[1] / 2 + 20; }

// Ends the sharing from the desktop's side by asking the portal backend to quit. It needs a
// desktop started with the real backend, and that desktop has no backend afterwards.
base::Result<void> end_sharing(WaylandDesktop& d) {
    auto& s = *d.state;
    if (!s.backend) return base::fail("The test's desktop has no portal backend to end the sharing.");
    auto& backend = s.children[*s.backend];
    ::kill(backend.pid, SIGTERM);
    // Returns as soon as the signal is sent, so a test must wait for the effect itself. The child
    // stays in the list, which keeps the other positions right and leaves the reaping to the
    // destructor.
    return {};
}

// Counts the screen cast sessions mutter has open, by the named objects below its session path. A
// test can watch the number to see a recording begin or end.
base::Result<size_t> screen_casts(WaylandDesktop& d) {
    GError* e = nullptr;
    GVariant* r = g_dbus_connection_call_sync(d.state->bus, "org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast/Session",
                                              "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                                              G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
    if (!r) return base::fail("mutter doesn't tell its screen casts: " + error_text(e));
    const gchar* xml = nullptr;
    g_variant_get(r, "(&s)", &xml);
    size_t count = 0;
    for (std::string_view rest = xml ? xml : ""; rest.find("<node name=") != std::string_view::npos;) {
        // Steps one character past the start of the match, so the next search can't find the same
        // one again. Two named nodes give 2, and a reply with just the unnamed outer node gives 0.
        rest.remove_prefix(rest.find("<node name=") + 1);
        ++count;
    }
    // Only now, since `rest` looks into the reply's own text and copies nothing.
    g_variant_unref(r);
    return count;
}

}  // namespace quillora_capture::testing

// The executable on a session bus of its own with a small StatusNotifierWatcher played by this
// test: its window found by title through Xlib, hidden by WM_DELETE_WINDOW, brought back by a
// second launch and by the tray icon's "Show Quillora", and ended by "Quit".
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <csignal>

#include "app/shell/takes.h"
#include "app/window/picture.h"
#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "base/process.h"
#include "base/testing/flood.h"
#include "base/testing/temp_folder.h"
#include "capture/pointer_journal.h"
#include "capture/testing/screen.h"
#include "core/events.h"
#include "core/project.h"
#include "export/job/export.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/host/testing/http_get.h"

// Last: Xlib's macros (Bool, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What a machine busy with other work may add to a bound the program sets itself: on CI's two
// cores a quit took 5.6 s from the signal.
constexpr auto busy_room = 10s;

const char* watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

struct Watcher {
    GDBusConnection* bus = nullptr;
    std::string item_bus, item_path;  // the registered item
};

void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* w = static_cast<Watcher*>(data);
    if (std::string(method) == "RegisterStatusNotifierItem") {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        w->item_bus = sender;
        w->item_path = service && service[0] == '/' ? service : "/StatusNotifierItem";
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                 gpointer data) {
    auto* w = static_cast<Watcher*>(data);
    std::string n = name;
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    const gchar* items[] = {w->item_bus.c_str(), nullptr};
    return g_variant_new_strv(w->item_bus.empty() ? nullptr : items, w->item_bus.empty() ? 0 : 1);
}

bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = ui::host::testing::page_wait) {
    return ui::host::run_until(done, limit);
}

// The item's property, read from its own object.
GVariant* item_property(Watcher& w, const char* name) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(w.bus, w.item_bus.c_str(), w.item_path.c_str(),
                                                   "org.freedesktop.DBus.Properties", "Get",
                                                   g_variant_new("(ss)", "org.kde.StatusNotifierItem", name),
                                                   G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!answer) {
        ADD_FAILURE() << name << ": " << (error ? error->message : "?");
        g_clear_error(&error);
        return nullptr;
    }
    GVariant* value = nullptr;
    g_variant_get(answer, "(v)", &value);
    g_variant_unref(answer);
    return value;
}

std::string item_string(Watcher& w, const char* name) {
    GVariant* v = item_property(w, name);
    if (!v) return "(none)";
    std::string s = g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) ? g_variant_get_string(v, nullptr)
                    : g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(v, nullptr)
                                                                          : "(not text)";
    g_variant_unref(v);
    return s;
}

struct Entry {
    int id = 0;
    std::string label;  // "-" for a separator
};

// The visible entries of the item's menu.
std::vector<Entry> menu_of(Watcher& w, const std::string& menu_path) {
    std::vector<Entry> out;
    GError* error = nullptr;
    const gchar* none[] = {nullptr};
    GVariant* answer = g_dbus_connection_call_sync(w.bus, w.item_bus.c_str(), menu_path.c_str(),
                                                   "com.canonical.dbusmenu", "GetLayout",
                                                   g_variant_new("(ii^as)", 0, -1, none), nullptr,
                                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!answer) {
        ADD_FAILURE() << "GetLayout: " << (error ? error->message : "?");
        g_clear_error(&error);
        return out;
    }
    guint revision = 0;
    GVariant* root = nullptr;
    g_variant_get(answer, "(u@(ia{sv}av))", &revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        gint32 id = 0;
        GVariant* props = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        props = g_variant_get_child_value(child, 1);
        gboolean visible = TRUE;
        g_variant_lookup(props, "visible", "b", &visible);
        const gchar* type = nullptr;
        const gchar* label = nullptr;
        g_variant_lookup(props, "type", "&s", &type);
        g_variant_lookup(props, "label", "&s", &label);
        if (visible) out.push_back({id, type && std::string(type) == "separator" ? "-" : (label ? label : "")});
        g_variant_unref(props);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(answer);
    return out;
}

void click_entry(Watcher& w, const std::string& menu_path, int id) {
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_sync(
        w.bus, w.item_bus.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (answer) g_variant_unref(answer);
    if (error) ADD_FAILURE() << "Event: " << error->message;
    g_clear_error(&error);
}

// ---- the window, as the X server knows it ----

::Window find_window(Display* d, const std::string& title) {
    ::Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

bool mapped(Display* d, ::Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

void ask_to_close(Display* d, ::Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

// The window as the X server shows it, once its page has drawn more than the window's own
// background: the picture's colours counted over a coarse grid. Written to `png` for a look.
bool window_drawn(Display* d, ::Window w, const fs::path& png) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return false;
    XImage* image = XGetImage(d, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return false;
    quillora::picture::Rgba shot{uint32_t(a.width), uint32_t(a.height), {}};
    shot.pixels.reserve(size_t(a.width) * size_t(a.height) * 4);
    std::vector<unsigned long> seen;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            shot.pixels.insert(shot.pixels.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
            if (x % 16 == 0 && y % 16 == 0 && std::find(seen.begin(), seen.end(), p) == seen.end() && seen.size() < 64)
                seen.push_back(p);
        }
    XDestroyImage(image);
    if (seen.size() < 8) return false;
    auto encoded = quillora::picture::encode_png(shot);
    if (!encoded) return false;
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(encoded->data()), std::streamsize(encoded->size()));
    return true;
}

bool lock_free(const fs::path& lock) {
    int fd = ::open(lock.c_str(), O_RDWR);
    if (fd < 0) return false;
    bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}


// The executable started without a session bus (so without a panel for a tray icon), with its
// runtime folder `run` under the test's root, made here.
base::process::Command bare_start(const std::string& run) {
    const auto& env = window_tests::environment();
    fs::create_directories(env.root / run);
    base::process::Command start;
    start.argv = {QUILLORA_EXECUTABLE};
    start.env = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISABLE_UPDATE_CHECK", "1"},
                 {"XDG_RUNTIME_DIR", (env.root / run).string()}};
    start.timeout = 120s;
    return start;
}

}  // namespace

// A session bus of our own, as dbus-run-session would give, with this test's watcher on it, and
// the environment the executable starts in.
struct Session {
    base::process::Child bus_daemon;
    Watcher watcher;
    GDBusNodeInfo* info = nullptr;
    guint owner = 0;
    base::process::Command command;

    Session() {
        base::process::Command daemon;
        daemon.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1"};
        daemon.output = base::process::Out::Stream;
        auto spawned = base::process::spawn(daemon);
        if (!spawned) {
            ADD_FAILURE() << spawned.error().text;
            return;
        }
        bus_daemon = std::move(*spawned);
        std::string address;
        char buffer[512];
        while (address.find('\n') == std::string::npos) {
            auto n = base::process::read(bus_daemon, buffer);
            if (!n || *n <= 0) {
                ADD_FAILURE() << "the bus gave no address";
                return;
            }
            address.append(buffer, *n);
        }
        address.resize(address.find('\n'));

        GError* error = nullptr;
        watcher.bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!watcher.bus) {
            ADD_FAILURE() << error->message;
            return;
        }
        info = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
        GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
        g_dbus_connection_register_object(watcher.bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                          &watcher, nullptr, nullptr);
        bool owned = false;
        owner = g_bus_own_name_on_connection(
            watcher.bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr, &owned,
            nullptr);
        EXPECT_TRUE(pump([&] { return owned; }));

        const auto& env = window_tests::environment();
        fs::create_directories(env.root / "run");
        command.argv = {QUILLORA_EXECUTABLE};
        command.env = {{"DBUS_SESSION_BUS_ADDRESS", address},
                       {"DISABLE_UPDATE_CHECK", "1"},
                       {"XDG_RUNTIME_DIR", (env.root / "run").string()}};
        // A launch, a recovery and a quit can take minutes on a machine busy with other builds.
        command.timeout = 240s;
    }

    ~Session() {
        if (owner) g_bus_unown_name(owner);
        if (info) g_dbus_node_info_unref(info);
        if (watcher.bus) g_object_unref(watcher.bus);
        if (bus_daemon.state) {
            base::process::kill(bus_daemon);
            (void)base::process::wait(bus_daemon);
        }
    }

    // Launches the executable and waits for its tray icon: the item's menu path.
    std::optional<std::string> launch(std::optional<base::process::Child>& app) {
        watcher.item_bus.clear();
        auto spawned = base::process::spawn(command);
        if (!spawned) {
            ADD_FAILURE() << spawned.error().text;
            return std::nullopt;
        }
        app = std::move(*spawned);
        if (!pump([&] { return !watcher.item_bus.empty(); })) {
            ADD_FAILURE() << "no tray icon";
            return std::nullopt;
        }
        return item_string(watcher, "Menu");
    }
};

TEST(Executable, WindowTrayIconSecondLaunchAndQuit) {
    window_tests::reset();
    Session session;
    auto& watcher = session.watcher;
    const auto& env = window_tests::environment();
    base::process::Command first = session.command;
    auto app = base::process::spawn(first);
    ASSERT_TRUE(app) << app.error().text;

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ::Window window = 0;
    ASSERT_TRUE(pump([&] { return (window = find_window(d, "Quillora 0.1.64")) && mapped(d, window); }));
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, window, &a));
    EXPECT_EQ(a.width, 1280);
    EXPECT_EQ(a.height, 820);

    // The tray icon registered with the watcher.
    ASSERT_TRUE(pump([&] { return !watcher.item_bus.empty(); }));
    EXPECT_EQ(item_string(watcher, "Title"), "Quillora");
    GVariant* label = item_property(watcher, "XAyatanaLabel");
    if (label) {
        EXPECT_STREQ(g_variant_get_string(label, nullptr), "");
        g_variant_unref(label);
    }
    std::string menu = item_string(watcher, "Menu");
    auto entries = menu_of(watcher, menu);
    std::vector<std::string> labels;
    for (const auto& e : entries) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Start Recording", "Show Quillora", "-", "Quit"}));
    ASSERT_EQ(entries.size(), 4u);

    // Closing hides; a second launch brings it back and ends at once.
    ask_to_close(d, window);
    ASSERT_TRUE(pump([&] { return !mapped(d, window); }));
    // It takes well under 3 s on an idle machine; the limit leaves room for a loaded one.
    base::process::Command second = first;
    second.timeout = 20s;
    auto started = std::chrono::steady_clock::now();
    auto again = base::process::run(second);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->timed_out);
    EXPECT_EQ(again->code, 0) << again->error;
    std::fprintf(stderr, "second launch ended after %.2f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    EXPECT_TRUE(pump([&] { return mapped(d, window); })) << "the second launch didn't bring the window back";

    // "Show Quillora" maps it again.
    ask_to_close(d, window);
    ASSERT_TRUE(pump([&] { return !mapped(d, window); }));
    click_entry(watcher, menu, entries[1].id);
    EXPECT_TRUE(pump([&] { return mapped(d, window); }));

    // A middle click on the icon (the item's secondary activation) shows it too.
    ask_to_close(d, window);
    ASSERT_TRUE(pump([&] { return !mapped(d, window); }));
    GError* error = nullptr;
    GVariant* activated = g_dbus_connection_call_sync(
        watcher.bus, watcher.item_bus.c_str(), watcher.item_path.c_str(), "org.kde.StatusNotifierItem",
        "SecondaryActivate", g_variant_new("(ii)", 10, 10), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (activated) g_variant_unref(activated);
    EXPECT_FALSE(error) << (error ? error->message : "");
    g_clear_error(&error);
    EXPECT_TRUE(pump([&] { return mapped(d, window); })) << "the middle click didn't show the window";

    // "Quit" ends the process normally and frees the lock.
    fs::path lock = env.config / "Tarnwick" / "instance.lock";
    EXPECT_FALSE(lock_free(lock));
    click_entry(watcher, menu, entries[3].id);
    auto ended = base::process::wait(*app);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << ended->error;
    EXPECT_TRUE(lock_free(lock));
    EXPECT_FALSE(fs::exists(env.config / "Tarnwick" / "instance.port")) << "a stranger could take the port over";

    // The tool server without a display or a bus leaves the lock alone.
    auto before = fs::last_write_time(lock);
    base::process::Command mcp;
    mcp.argv = {QUILLORA_EXECUTABLE, "mcp"};
    mcp.env = {{"DISPLAY", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
    mcp.input = base::process::In::Text;
    mcp.input_text = "{\"id\":1,\"method\":\"ping\"}\n";
    mcp.timeout = 30s;
    auto served = base::process::run(mcp);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->output, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(fs::last_write_time(lock), before);
    EXPECT_TRUE(lock_free(lock));

    XCloseDisplay(d);
}

namespace {

double seconds_of(const fs::path& movie) {
    base::process::Command c{{"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                              movie.string()}};
    auto done = base::process::run(c);
    return done && done->ok() ? std::atof(done->output.c_str()) : -1;
}

// The one take folder of the library whose recording holds half a second on disk, so that the take
// has a length to export: a first fragment may hold a single frame. Fragments
// are written at key frames, so the file grows in steps, later on a busy machine: it is asked
// again each time it has grown. The pointer keeps moving, so the screen changes and frames keep
// coming.
std::optional<fs::path> recording_under_way(const fs::path& library) {
    Display* d = XOpenDisplay(nullptr);
    int step = 0;
    auto move = [&] {
        if (!d) return;
        ++step;
        XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, 200 + (step * 7) % 600, 200 + (step * 3) % 300);
        XFlush(d);
    };
    std::optional<fs::path> folder;
    std::uintmax_t probed = 0;
    pump([&] {
        move();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(library, ec)) {
            const fs::path movie = entry.path() / "screen.mov";
            auto size = fs::file_size(movie, ec);
            if (ec || size == probed) continue;
            probed = size;
            if (seconds_of(movie) >= 0.5) folder = entry.path();
        }
        return folder.has_value();
    });
    if (d) XCloseDisplay(d);
    return folder;
}

// The export holds the take's whole video: no longer than the project says, and shorter by no
// more than the end a loaded machine grabbed no frame for (the sound goes on to the Stop, a
// fifth of a second or so past the last frame) and one frame of the export's ten a second.
void exports_as_long_as_recorded(const fs::path& take) {
    quillora_export::Progress progress;
    std::atomic<bool> cancel{false};
    const fs::path out = take.parent_path() / (take.filename().string() + ".mp4");
    auto done = quillora_export::export_video(take, out, {.width = 320, .fps = 10, .muted = true}, progress, cancel);
    ASSERT_TRUE(done) << quillora_export::text(done.error());
    auto project = quillora_core::project::Project::load(take / "project.json");
    ASSERT_TRUE(project);
    const double exported = seconds_of(out);
    EXPECT_LE(exported, project->video_duration() + 0.1);
    EXPECT_GE(exported, project->video_duration() - 0.3);
}

}  // namespace

// Quit in the tray icon's menu, SIGTERM, and a terminal's Ctrl+C (SIGINT to the whole process group
// of a window started from a shell), while recording: the take is finished, saved and listed
// before the process ends, and still after the next launch.
TEST(Executable, QuitTerminationAndCtrlCWhileRecordingFinishTheTake) {
    enum class Way { Quit, Terminate, CtrlC };
    struct Case {
        const char* name;
        Way way;
    } cases[] = {{"Quit", Way::Quit}, {"SIGTERM", Way::Terminate}, {"Ctrl+C", Way::CtrlC}};
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        window_tests::reset();
        Session session;
        // A shell gives each job a process group of its own, and Ctrl+C reaches all of it.
        session.command.own_group = c.way == Way::CtrlC;
        std::optional<base::process::Child> app;
        auto menu = session.launch(app);
        ASSERT_TRUE(menu);
        auto entries = menu_of(session.watcher, *menu);
        ASSERT_EQ(entries.size(), 4u);
        click_entry(session.watcher, *menu, entries[0].id);  // Start Recording
        auto folder = recording_under_way(window_tests::environment().library);
        ASSERT_TRUE(folder) << "no recording reached the disk";
        // The recorder's ffmpegs are out of the reach of the group's Ctrl+C: the application
        // stops them, and they finish the file.
        auto ffmpegs = quillora_capture::testing::children_named(app->pid, "ffmpeg");
        EXPECT_EQ(ffmpegs.size(), 2u);
        for (int pid : ffmpegs) EXPECT_NE(::getpgid(pid), ::getpgid(app->pid)) << pid;
        if (c.way == Way::CtrlC) {
            // WebKit aborts the window when a helper it is starting dies at once, as one the group's
            // Ctrl+C reaches would: the keys come once the page and its spare have started.
            // On a busy machine WebKit may start another helper after those: the keys wait until
            // the count of its helpers has stood for a second.
            size_t helpers = 0;
            auto since = std::chrono::steady_clock::now();
            pump([&] {
                using quillora_capture::testing::children_named;
                const size_t pages = children_named(app->pid, "WebKitWebProces").size();
                const size_t now = pages + children_named(app->pid, "WebKitNetworkPr").size();
                if (now != helpers) {
                    helpers = now;
                    since = std::chrono::steady_clock::now();
                }
                return pages >= 2 && std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
            });
        }
        if (c.way == Way::Terminate) ::kill(app->pid, SIGTERM);
        else if (c.way == Way::CtrlC) ::kill(-app->pid, SIGINT);
        else click_entry(session.watcher, *menu, entries[3].id);
        auto ended = base::process::wait(*app);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->code, 0) << ended->error;

        // The pointer log is written only by a recording finished as asked.
        for (auto name : {"screen.mov", "events.json", "project.json"}) EXPECT_TRUE(fs::exists(*folder / name)) << name;
        auto listed = quillora::takes::list(window_tests::environment().library);
        ASSERT_EQ(listed.size(), 1u);
        ASSERT_TRUE(listed[0].project);
        EXPECT_GT(listed[0].project->duration, 0.0);
        EXPECT_GT(listed[0].size, 0u);
        if (c.way == Way::Quit) continue;
        exports_as_long_as_recorded(*folder);
        if (c.way != Way::CtrlC) continue;
        const double saved = listed[0].project->duration;
        menu = session.launch(app);
        ASSERT_TRUE(menu);
        listed = quillora::takes::list(window_tests::environment().library);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].dir, *folder);
        ASSERT_TRUE(listed[0].project);
        EXPECT_DOUBLE_EQ(listed[0].project->duration, saved);
        entries = menu_of(session.watcher, *menu);
        ASSERT_EQ(entries.size(), 4u);
        click_entry(session.watcher, *menu, entries[3].id);
        auto relaunched = base::process::wait(*app);
        ASSERT_TRUE(relaunched);
        EXPECT_TRUE(relaunched->ok()) << relaunched->error;
    }
}

// A window killed while recording: the next launch makes the take's project from its files
// (its pointer log from the samples written as they came), removes an empty take folder, and the
// take exports.
TEST(Executable, AKilledRecordingIsAFinishedTakeAfterTheNextLaunch) {
    window_tests::reset();
    const fs::path library = window_tests::environment().library;
    Session session;
    std::optional<base::process::Child> app;
    auto menu = session.launch(app);
    ASSERT_TRUE(menu);
    auto entries = menu_of(session.watcher, *menu);
    ASSERT_EQ(entries.size(), 4u);
    click_entry(session.watcher, *menu, entries[0].id);
    auto folder = recording_under_way(library);
    ASSERT_TRUE(folder) << "no recording reached the disk";
    base::process::kill(*app);
    (void)base::process::wait(*app);
    EXPECT_FALSE(fs::exists(*folder / "project.json"));
    EXPECT_FALSE(fs::exists(*folder / "events.json"));
    ASSERT_GT(seconds_of(*folder / "screen.mov"), 0) << "the killed recording lost its fragments";
    fs::create_directories(library / "2026-01-01 09.00.00");

    menu = session.launch(app);
    ASSERT_TRUE(menu);
    EXPECT_FALSE(fs::exists(library / "2026-01-01 09.00.00"));
    // The project is made once the window shows.
    EXPECT_TRUE(pump([&] { return fs::exists(*folder / "project.json"); }, 60s));
    auto project = quillora_core::project::Project::load(*folder / "project.json");
    ASSERT_TRUE(project) << project.error().text;
    EXPECT_GT(project->duration, 0.0);
    EXPECT_TRUE(project->zooms.empty());
    auto log = quillora_core::events::load(*folder / "events.json");
    ASSERT_TRUE(log) << log.error().text;
    EXPECT_GT(log->cursor.size(), 1u) << "the pointer kept moving while it recorded";
    // The working file goes once the project is saved, just after it.
    EXPECT_TRUE(pump([&] { return !fs::exists(*folder / quillora_capture::pointer_journal::file_name); }, 60s));
    entries = menu_of(session.watcher, *menu);
    ASSERT_EQ(entries.size(), 4u);
    click_entry(session.watcher, *menu, entries[3].id);
    auto relaunched = base::process::wait(*app);
    ASSERT_TRUE(relaunched);
    EXPECT_TRUE(relaunched->ok()) << relaunched->error;

    exports_as_long_as_recorded(*folder);
    // The whole recording is as long as the take: a fragment the kill cut short is indexed beyond
    // its frames, which the take leaves out. The kept range may have left out the pointer's first
    // movement (the test's own, up to 3 s on a loaded machine), so it is put back first. A loaded
    // machine may have grabbed no frame for the take's last moments.
    auto whole = quillora_core::project::Project::load(*folder / "project.json");
    ASSERT_TRUE(whole) << whole.error().text;
    whole->splits.clear();
    whole->removed.clear();
    ASSERT_TRUE(whole->save(*folder / "project.json"));
    exports_as_long_as_recorded(*folder);
    const double exported = seconds_of(*folder / ".." / (folder->filename().string() + ".mp4"));
    EXPECT_LE(exported, project->duration + 0.1);
    EXPECT_GE(exported, project->duration - 0.3);
}

// A window killed half a second after Record, before its recording had a picture: the next
// launch lists no take that can't be opened, and what became of it is told once.
TEST(Executable, AWindowKilledHalfASecondAfterRecordLeavesNoBrokenTake) {
    window_tests::reset();
    const auto& env = window_tests::environment();
    const fs::path library = env.library;
    const fs::path told = env.config / "Tarnwick" / "set-aside-takes";
    Session session;
    std::optional<base::process::Child> app;
    auto menu = session.launch(app);
    ASSERT_TRUE(menu);
    auto entries = menu_of(session.watcher, *menu);
    ASSERT_EQ(entries.size(), 4u);
    const auto recorded = std::chrono::steady_clock::now();
    click_entry(session.watcher, *menu, entries[0].id);
    // The kill comes half a second after Record, or as soon as the take's folder is there when
    // a busy machine made it later.
    std::optional<fs::path> folder;
    pump([&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(library, ec))
            if (fs::exists(entry.path() / "screen.mov", ec)) folder = entry.path();
        return folder && std::chrono::steady_clock::now() - recorded >= 500ms;
    });
    base::process::kill(*app);
    (void)base::process::wait(*app);
    ASSERT_TRUE(folder) << "no recording was begun";
    // Empty, or its header alone: ffmpeg finds no length in it.
    const double left = seconds_of(*folder / "screen.mov");
    if (left > 0) GTEST_SKIP() << "the recording had " << left << " s of picture when it was killed";

    menu = session.launch(app);
    ASSERT_TRUE(menu);
    // Told once the window shows: the note is taken from the data folder as it is told.
    // An empty picture is set aside before the window shows, a header once ffmpeg looked at it.
    EXPECT_TRUE(pump([&] { return !fs::exists(*folder); }, 60s)) << "it held nothing to keep";
    EXPECT_TRUE(pump([&] { return !fs::exists(told); }, 60s)) << test_support::read_text(told);
    for (const auto& take : quillora::takes::list(library))
        EXPECT_TRUE(take.project) << take.name << " is listed as a take that can't be opened";
    entries = menu_of(session.watcher, *menu);
    ASSERT_EQ(entries.size(), 4u);
    click_entry(session.watcher, *menu, entries[3].id);
    auto relaunched = base::process::wait(*app);
    ASSERT_TRUE(relaunched);
    EXPECT_TRUE(relaunched->ok()) << relaunched->error;
    EXPECT_FALSE(fs::exists(told)) << "told again";
}

// Without a panel for the tray icon (no session bus here, so no watcher), closing the window is
// the way out: it quits. Ctrl+Q quits as well.
TEST(Executable, WithoutATrayClosingOrCtrlQQuits) {
    window_tests::reset();
    const auto& env = window_tests::environment();
    base::process::Command start = bare_start("run-bare");
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    fs::path lock = env.config / "Tarnwick" / "instance.lock";

    struct Case { const char* name; bool by_key; } cases[] = {{"closing the window", false}, {"Ctrl+Q", true}};
    for (auto c : cases) {
        auto app = base::process::spawn(start);
        ASSERT_TRUE(app) << app.error().text;
        ::Window window = 0;
        ASSERT_TRUE(pump([&] { return (window = find_window(d, "Quillora 0.1.64")) && mapped(d, window); }))
            << c.name;
        if (!c.by_key) {
            // The executable's own window, its page drawn, before it is closed.
            EXPECT_TRUE(pump([&] { return window_drawn(d, window, "executable_window.png"); }, 60s));
        }
        if (c.by_key) {
            // No window manager: the keyboard follows the pointer into the window.
            XWindowAttributes a;
            ASSERT_TRUE(XGetWindowAttributes(d, window, &a));
            int x = 0, y = 0;
            ::Window child = 0;
            XTranslateCoordinates(d, window, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
            ASSERT_TRUE(ui::host::testing::move_pointer({double(x), double(y)}));
            XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
            XSync(d, False);
            ASSERT_TRUE(ui::host::testing::chord("q", true, false));
        } else {
            ask_to_close(d, window);
        }
        auto ended = base::process::wait(*app);
        ASSERT_TRUE(ended) << c.name;
        EXPECT_FALSE(ended->timed_out) << c.name;
        EXPECT_EQ(ended->code, 0) << c.name << ": " << ended->error;
        EXPECT_TRUE(lock_free(lock)) << c.name;
        pump([&] { return !find_window(d, "Quillora 0.1.64"); });
    }
    XCloseDisplay(d);
}

// A take whose kept levels and background picture are a pipe without a writer, a link to an
// endless device, or a file far too large: the window opens it, measures its sound afresh
// (passing the planted levels over), and still quits within seconds.
TEST(Executable, ATakeWithPlantedFilesOpensAndTheWindowStillQuits) {
    enum class Plant { Pipe, EndlessLink, Huge };
    struct Case { const char* name; Plant plant; } cases[] = {
        {"a pipe", Plant::Pipe}, {"a link to /dev/zero", Plant::EndlessLink}, {"a huge file", Plant::Huge}};
    const auto& env = window_tests::environment();
    base::process::Command start = bare_start("run-planted");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window_tests::reset();
        const fs::path take = env.library / "Planted";
        fs::create_directories(take);
        auto made = base::process::run({.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                                 "testsrc=size=320x240:rate=30:duration=1", "-f", "lavfi", "-i",
                                                 "sine=f=440:sample_rate=48000:duration=1", "-c:v", "mpeg4", "-c:a",
                                                 "aac", "-shortest", (take / "screen.mov").string()}});
        ASSERT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);
        auto project = quillora_core::project::Project::create(320, 240, {}, 1);
        project.denoise = 0.5f;  // the editor measures the sound when it has no levels
        project.style.background = quillora_core::project::Image{"back.png"};
        ASSERT_TRUE(project.save(take / "project.json"));
        for (const fs::path& at : {take / "loudness.json", take / "back.png"}) {
            if (c.plant == Plant::Pipe) {
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            }
            if (c.plant == Plant::EndlessLink) fs::create_symlink("/dev/zero", at);
            if (c.plant == Plant::Huge) {
                test_support::write_text(at, "");
                ASSERT_EQ(::truncate(at.c_str(), 100'000'000'000), 0);
            }
        }

        auto app = base::process::spawn(start);
        ASSERT_TRUE(app) << app.error().text;
        // The only take is opened; its planted levels count as none, so it is measured, and the
        // measurement takes the pipe's, the link's or the huge file's place.
        EXPECT_TRUE(pump([&] { return fs::is_regular_file(fs::symlink_status(take / "loudness.json")) &&
                                      fs::file_size(take / "loudness.json") < 1'000'000; },
                         90s));
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(app->pid, SIGTERM), 0);
        auto ended = base::process::wait(*app);
        ASSERT_TRUE(ended);
        // A reader left on the pipe would hold the quit until the grace after the loop ends it:
        // the quit ended by itself, and within that grace and a busy machine's room to end the
        // loop after the signal.
        EXPECT_EQ(ended->error.find(quillora::quit_grace_note), std::string::npos) << ended->error;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, quillora::quit_grace + busy_room);
        EXPECT_FALSE(ended->timed_out);
        EXPECT_EQ(ended->code, 0) << base::process::describe(*ended) << ": " << ended->error;
    }
}

// A take's recording replaced by a pipe while it is open (an unlucky sync or backup tool): a Play
// and a key after it are answered, and after Ctrl+Q none of the window's page processes stays,
// waiting on the pipe.
TEST(Executable, ARecordingReplacedByAPipeHoldsNeitherThePageNorTheQuit) {
    window_tests::reset();
    const auto& env = window_tests::environment();
    base::process::Command start = bare_start("run-pipe");
    const fs::path take = env.library / "Piped";
    fs::create_directories(take);
    auto made = base::process::run({.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                             "testsrc2=size=320x240:rate=30:duration=4", "-c:v", "libx264", "-preset",
                                             "ultrafast", "-pix_fmt", "yuv420p", (take / "screen.mov").string()}});
    ASSERT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);
    ASSERT_TRUE(quillora_core::project::Project::create(320, 240, {}, 4).save(take / "project.json"));
    auto areas = [&] {
        auto p = quillora_core::project::Project::load(take / "project.json");
        return p ? p->masks.size() : size_t(0);
    };

    auto app = base::process::spawn(start);
    ASSERT_TRUE(app) << app.error().text;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ::Window window = 0;
    ASSERT_TRUE(pump([&] { return (window = find_window(d, "Quillora 0.1.64")) && mapped(d, window); }));
    // No window manager: the keyboard follows the pointer into the window.
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, window, &a));
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child);
    ASSERT_TRUE(ui::host::testing::move_pointer({double(x), double(y)}));
    XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    // The only take opens; "H" hides from the playhead, saved at once: pressed until the player
    // is up to take it.
    auto pressed = std::chrono::steady_clock::now() - 1h;
    ASSERT_TRUE(pump([&] {
        if (areas() > 0) return true;
        if (std::chrono::steady_clock::now() - pressed > 2s) {
            pressed = std::chrono::steady_clock::now();
            (void)ui::host::testing::press("h");
        }
        return false;
    }, 90s));
    pump([] { return false; }, 1500ms);  // stood, so a Play loads the video afresh

    fs::rename(take / "screen.mov", take / "kept.mov");
    ASSERT_EQ(::mkfifo((take / "screen.mov").c_str(), 0600), 0);
    ASSERT_TRUE(ui::host::testing::press("space"));
    pump([] { return false; }, 500ms);
    const size_t before = areas();
    ASSERT_TRUE(ui::host::testing::press("h"));
    EXPECT_TRUE(pump([&] { return areas() > before; })) << "the page did not answer a key after Play";

    const auto pages = quillora_capture::testing::children_named(app->pid, "WebKitWebProces");
    ASSERT_FALSE(pages.empty());
    ASSERT_TRUE(ui::host::testing::chord("q", true, false));
    auto ended = base::process::wait(*app);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << ended->error;
    auto gone = [](int pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        const size_t after_name = text.rfind(')');
        return after_name != std::string::npos && text.size() > after_name + 2 && text[after_name + 2] == 'Z';
    };
    EXPECT_TRUE(pump([&] { return std::ranges::all_of(pages, gone); }))
        << "a page process of the window outlived it";
    // A reader still waiting in its open of the pipe would be let go by this writer.
    const int writer = ::open((take / "screen.mov").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_LT(writer, 0) << "a process still waits on the pipe";
    if (writer >= 0) ::close(writer);
    XCloseDisplay(d);
}

namespace {

// Every file and folder below `folder` with its size and modification time, one line each.
std::vector<std::string> tree_of(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const auto size = it->is_regular_file(e) ? it->file_size(e) : 0;
        const auto time = it->last_write_time(e).time_since_epoch().count();
        out.push_back(fs::relative(it->path(), folder, e).string() + " " + std::to_string(size) + " " +
                      std::to_string(time));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The recording's state, asked of the program's tool server as an assistant asks it.
auto recording_status() {
    base::process::Command mcp;
    mcp.argv = {QUILLORA_EXECUTABLE, "mcp"};
    mcp.input = base::process::In::Text;
    mcp.input_text = "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"recording_status\",\"arguments\":{}}}\n";
    mcp.timeout = 120s;
    return base::process::run(mcp);
}

// A second of moving picture in fragments, as a killed recording leaves its "screen.mov".
void write_killed_movie(const fs::path& movie) {
    base::process::Command video{{"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                  "testsrc=size=320x240:rate=30", "-t", "1", "-c:v", "libx264", "-movflags",
                                  "+frag_keyframe+empty_moov", movie.string()}};
    auto made = base::process::run(video);
    ASSERT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);
}

void write_file(const fs::path& file, const std::string& bytes) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f) << file;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

size_t lines_with(const fs::path& file, const std::string& word) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return 0;
    size_t n = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, f))
        if (std::string(line).find(word) != std::string::npos) ++n;
    std::fclose(f);
    return n;
}

// The lines of a file from the n-th on (counted from 0).
std::string lines_from(const fs::path& file, size_t n) {
    std::string out;
    const std::string text = test_support::read_text(file);
    size_t at = 0;
    for (std::string_view rest = text; !rest.empty(); ++at) {
        const size_t end = std::min(rest.find('\n'), rest.size() - 1);
        if (at >= n) out += rest.substr(0, end + 1);
        rest.remove_prefix(end + 1);
    }
    return out;
}

// Quits through the tray icon's menu and waits for the end.
void quit(Session& session, base::process::Child& app) {
    ASSERT_TRUE(pump([&] { return !session.watcher.item_bus.empty(); }, 60s)) << "no tray icon";
    auto entries = menu_of(session.watcher, item_string(session.watcher, "Menu"));
    ASSERT_EQ(entries.size(), 4u);
    click_entry(session.watcher, item_string(session.watcher, "Menu"), entries[3].id);
    auto ended = base::process::wait(app);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << ended->error;
}

}  // namespace

// A first window whose listener can't be reached (its port file was never written) holds the
// instance: a second launch opens a window of its own, and leaves the takes alone. Only the
// next launch that holds the instance tidies and recovers.
TEST(Executable, ALaunchThatCantHandOverLeavesTheTakesAlone) {
    window_tests::reset();
    const auto& env = window_tests::environment();
    const fs::path killed = env.library / "2026-01-01 10.00.00";
    const fs::path empty = env.library / "2026-01-01 09.00.00";
    fs::create_directories(killed);
    fs::create_directories(empty);
    ASSERT_NO_FATAL_FAILURE(write_killed_movie(killed / "screen.mov"));
    ASSERT_NO_FATAL_FAILURE(write_file(killed / ".compacting.mov", "half a copy"));
    fs::create_directories(env.config / "Tarnwick");
    int first = ::open((env.config / "Tarnwick" / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
    const auto before = tree_of(env.library);

    Session session;
    std::optional<base::process::Child> app;
    ASSERT_TRUE(session.launch(app));
    // Far longer than the holder needs to recover one short take.
    pump([] { return false; }, 5000ms);
    EXPECT_EQ(tree_of(env.library), before);
    ASSERT_NO_FATAL_FAILURE(quit(session, *app));

    ::close(first);
    ASSERT_TRUE(session.launch(app));
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(killed / ".compacting.mov"));
    EXPECT_TRUE(pump([&] { return fs::exists(killed / "project.json"); }, 60s));
    ASSERT_NO_FATAL_FAILURE(quit(session, *app));
}

// A hundred leftovers whose recordings are no video, each larger than a recording's header (a
// smaller one had no picture and is set aside): the window shows without waiting for them, each
// is tried once, and the next launch runs ffmpeg on none of them.
TEST(Executable, LeftoversDontHoldTheWindowBackAndFailOnlyOnce) {
    window_tests::reset();
    const auto& env = window_tests::environment();
    for (int i = 0; i < 100; ++i) {
        const fs::path take = env.library / ("Leftover " + std::to_string(i));
        fs::create_directories(take);
        ASSERT_NO_FATAL_FAILURE(write_file(take / "screen.mov", std::string(70 * 1024, i % 2 ? 'j' : '\0')));
    }
    // The application's own ffmpeg: it notes every run and, a while later, finds no video, as
    // ffmpeg does with such files. The while stands for ffmpeg's own time, without the processor
    // time a busy machine would stretch.
    const fs::path tools = env.config / "Tarnwick" / "tools";
    fs::create_directories(tools);
    ASSERT_NO_FATAL_FAILURE(write_file(tools / "ffmpeg", "#!/bin/sh\necho \"$@\" >> '" + (tools / "runs").string() +
                                                             "'\nsleep 0.3\nexit 1\n"));
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    const fs::path failures = env.config / "Tarnwick" / "recovery-failures";

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Session session;
    std::optional<base::process::Child> app;
    const auto launched = std::chrono::steady_clock::now();
    auto spawned = base::process::spawn(session.command);
    ASSERT_TRUE(spawned) << spawned.error().text;
    app = std::move(*spawned);
    ::Window window = 0;
    ASSERT_TRUE(pump([&] { return (window = find_window(d, "Quillora 0.1.64")) && mapped(d, window); }, 60s));
    const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
    std::fprintf(stderr, "the window showed %.2f s after a launch with 100 leftovers\n", shown);
    // Trying them all takes half a minute; the window waits for none of it.
    EXPECT_LT(shown, 20.0);
    EXPECT_TRUE(pump([&] { return lines_with(failures, "") == 100; }, 120s)) << lines_with(failures, "");
    ASSERT_NO_FATAL_FAILURE(quit(session, *app));
    const size_t runs = lines_with(tools / "runs", "screen.mov");
    EXPECT_GE(runs, 100u);

    // The first take in the list ("Leftover 99") is shown, and opening a take always tries it
    // again, which may happen before the window maps; the others are passed over.
    const fs::path shown_take = env.library / "Leftover 99" / "screen.mov";
    const size_t shown_runs = lines_with(tools / "runs", shown_take.string());
    session.watcher.item_bus.clear();
    spawned = base::process::spawn(session.command);
    ASSERT_TRUE(spawned) << spawned.error().text;
    app = std::move(*spawned);
    ASSERT_TRUE(pump([&] { return (window = find_window(d, "Quillora 0.1.64")) && mapped(d, window); }, 60s));
    // Long enough to look at every leftover once more.
    pump([] { return false; }, 5000ms);
    EXPECT_EQ(lines_with(tools / "runs", "screen.mov") - runs, lines_with(tools / "runs", shown_take.string()) - shown_runs)
        << lines_from(tools / "runs", runs);
    EXPECT_LE(lines_with(tools / "runs", "screen.mov"), runs + 1);
    EXPECT_EQ(lines_with(failures, ""), 100u);
    ASSERT_NO_FATAL_FAILURE(quit(session, *app));
    XCloseDisplay(d);
}

// 1,100 strangers connect and say nothing to each of the window's loopback listeners (the
// single-instance one and the page's media bridge) while it runs with 1,024 descriptors: it
// stays bounded and idle, answers the bridge's requests, and a tool call still reaches it. On
// SIGTERM it quits and leaves no port file behind. The figures go to the test's output.
TEST(Executable, FloodedListenersStillTakeAToolCall) {
    window_tests::reset();
    const auto& env = window_tests::environment();
    base::process::Command start = bare_start("run-flood");
    start.argv.insert(start.argv.begin(), {"prlimit", "--nofile=1024:1024"});
    start.timeout = 240s;
    const fs::path port_file = env.config / "Tarnwick" / "instance.port";
    auto app = base::process::spawn(start);
    ASSERT_TRUE(app) << app.error().text;
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(pump([&] { return find_window(d, "Quillora 0.1.64") && fs::exists(port_file); }, 60s));
    XCloseDisplay(d);
    const uint16_t instance_port = static_cast<uint16_t>(std::stoi(test_support::read_text(port_file)));
    std::vector<uint16_t> ports;
    ASSERT_TRUE(pump([&] {
        ports = test_support::loopback_listeners(app->pid);
        return ports.size() >= 2;
    }, 30s)) << ports.size() << " listeners";
    EXPECT_NE(std::find(ports.begin(), ports.end(), instance_port), ports.end());
    // The page has loaded and the window has come to rest.
    const auto settling = std::chrono::steady_clock::now();
    while (test_support::sample(app->pid, 1s).busiest_thread_percent > 30 && std::chrono::steady_clock::now() - settling < 60s) {
    }

    auto flooded = test_support::flood(app->pid, ports);
    for (const auto& silent : flooded.connections) EXPECT_EQ(silent.fds.size(), 1100u);
    for (uint16_t port : ports) {
        if (port == instance_port) continue;
        // Without the page's secret the answer is a refusal, but an answer.
        auto answer = ui::host::testing::exchange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(answer) << port << ": " << answer.error().text;
        EXPECT_TRUE(answer->starts_with("HTTP/1.1 404")) << port << ": " << *answer;
    }
    const auto asked = std::chrono::steady_clock::now();
    auto served = recording_status();
    const double call_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    ASSERT_TRUE(served) << served.error().text;
    EXPECT_NE(served->output.find("\"isError\":false"), std::string::npos) << served->output;
    EXPECT_EQ(served->output.find("didn't"), std::string::npos) << served->output;

    std::fprintf(stderr, "window, 1,100 silent connections to each of %zu listeners: at rest %s; accepting them %s; while they wait %s; "
                 "a tool call answered in %.2f s\n", ports.size(), test_support::describe(flooded.before).c_str(),
                 test_support::describe(flooded.absorbing).c_str(), test_support::describe(flooded.during).c_str(), call_s);
    RecordProperty("threads", static_cast<int>(flooded.during.threads));
    RecordProperty("descriptors", static_cast<int>(flooded.during.descriptors));
    RecordProperty("cpu_permille", static_cast<int>(flooded.during.cpu_percent * 10));
    EXPECT_LT(flooded.absorbing.descriptors, 1024);
    // Each listener keeps at most 256 connections open; the window at rest has its own threads.
    EXPECT_LE(flooded.absorbing.threads, flooded.before.threads + 256 * static_cast<long>(ports.size()));
    // No thread spins: a spinning one is ready to run all the time, however busy the machine.
    // The window's own CPU at rest depends on the machine, so its figure is only reported.
    EXPECT_LT(flooded.during.busiest_thread_percent, 60.0);

    flooded.connections.clear();
    ::kill(app->pid, SIGTERM);
    auto ended = base::process::wait(*app);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0) << ended->error;
    EXPECT_FALSE(fs::exists(port_file)) << "a stranger could take the port over";
}

// Started as some launchers and services start programs, with standard input, output and error
// closed, and a leftover take to recover (and one whose recording is no video, whose failure is
// written to the standard error): the window draws, answers a tool call, and Quit ends it.
TEST(Executable, AWindowStartedWithoutStandardStreamsDrawsAnswersAndQuits) {
    window_tests::reset();
    const auto& env = window_tests::environment();
    const fs::path killed = env.library / "2026-01-01 10.00.00", junk = env.library / "2025-12-31 09.00.00";
    fs::create_directories(killed);
    fs::create_directories(junk);
    ASSERT_NO_FATAL_FAILURE(write_killed_movie(killed / "screen.mov"));
    ASSERT_NO_FATAL_FAILURE(write_file(junk / "screen.mov", std::string(70 * 1024, 'j')));

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Session session;
    base::process::Command start = session.command;
    start.argv = {"/bin/sh", "-c", "exec \"$0\" <&- >&- 2>&-", QUILLORA_EXECUTABLE};
    auto spawned = base::process::spawn(start);
    ASSERT_TRUE(spawned) << spawned.error().text;
    base::process::Child app = std::move(*spawned);
    ::Window window = 0;
    ASSERT_TRUE(pump([&] { return (window = find_window(d, "Quillora 0.1.64")) && mapped(d, window); }, 60s));
    EXPECT_TRUE(pump([&] { return fs::exists(killed / "project.json"); }, 60s)) << "the leftover wasn't recovered";
    EXPECT_TRUE(pump([&] { return window_drawn(d, window, env.root / "without-streams.png"); }, 60s))
        << "the window stays blank";

    auto served = recording_status();
    ASSERT_TRUE(served) << served.error().text;
    EXPECT_NE(served->output.find("\\\"state\\\":\\\"idle\\\""), std::string::npos) << served->output;

    ASSERT_NO_FATAL_FAILURE(quit(session, app));
    XCloseDisplay(d);
}

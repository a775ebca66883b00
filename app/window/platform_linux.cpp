// The desktop on Linux: GTK's window through the host, a StatusNotifier item through
// libayatana-appindicator on the session bus, the hot key through XGrabKey on the root window,
// the Trash through gio and "show in folder" through the file manager's D-Bus interface.
#include "app/window/platform.h"

#include "app/window/picture.h"
#include "base/files.h"
#include "capture/desktop.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <span>
#include <system_error>

namespace quillora::pictures {
extern const std::span<const uint8_t> tray_glyph_png;
}

namespace fs = std::filesystem;

namespace quillora::platform {

namespace {

std::string error_text(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

struct Reveal {
    fs::path path;
    std::function<void(base::Error)> failed;
};

// Opens the folder holding the file with the desktop's default handler (a program started
// directly, never a shell), and says so when there is none.
void open_folder(const Reveal& reveal) {
    GFile* file = g_file_new_for_path(reveal.path.parent_path().c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (opened) return;
    const bool none = error && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED;
    std::string why = error_text(error);
    if (!reveal.failed) return;
    if (none)
        reveal.failed({"No file manager is installed to show " + reveal.path.string() +
                       ": install one, such as Nautilus or Thunar."});
    else
        reveal.failed({"Couldn't show " + reveal.path.string() + ": " + why});
}

void on_shown(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
    GError* error = nullptr;
    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (answer) {
        g_variant_unref(answer);
        return;
    }
    g_error_free(error);
    open_folder(*reveal);
}

// ---- the tray icon ----

struct Indicator {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::map<std::string, GtkWidget*> entries;
    StatusMenu spec;
};

struct EntryData {
    Indicator* owner;
    std::string id;
};

// A watcher that says no host has registered leads to no panel; one that can't say is trusted.
bool watcher_present() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    gboolean owned = FALSE;
    if (answer) {
        g_variant_get(answer, "(b)", &owned);
        g_variant_unref(answer);
    }
    g_clear_error(&error);
    if (owned) {
        GVariant* host = g_dbus_connection_call_sync(
            bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &error);
        if (host) {
            GVariant* value = nullptr;
            g_variant_get(host, "(v)", &value);
            if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) owned = g_variant_get_boolean(value);
            if (value) g_variant_unref(value);
            g_variant_unref(host);
        }
        g_clear_error(&error);
    }
    g_object_unref(bus);
    return owned;
}

// Panels here show icons as they are (no template recolouring): the black glyph gets a light
// edge, and is written once to a file the indicator can name.
std::optional<fs::path> glyph_file() {
    auto glyph = picture::decode_png(quillora::pictures::tray_glyph_png);
    if (!glyph) return std::nullopt;
    auto png = picture::encode_png(picture::with_light_edge(*glyph));
    if (!png) return std::nullopt;
    const char* runtime = g_get_user_runtime_dir();
    fs::path folder = fs::path(runtime && *runtime ? runtime : g_get_tmp_dir()) /
                      ("quillora-" + std::to_string(::getuid()));
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::path file = folder / "quillora-tray.png";
    std::string bytes(png->begin(), png->end());
    if (!base::files::write_atomic(file, bytes)) return std::nullopt;
    return file;
}

std::shared_ptr<StatusItem> make_status_item(StatusMenu spec) {
    // Checked first: without a bus GLib would try to start one, and without a watcher the
    // library would fall back to an old tray icon that nothing shows.
    if (!status_host_present()) return nullptr;
    auto ind = std::shared_ptr<Indicator>(new Indicator, [](Indicator* i) {
        if (i->indicator) g_object_unref(i->indicator);
        delete i;
    });
    ind->spec = std::move(spec);
    auto glyph = glyph_file();
    ind->indicator = app_indicator_new("quillora", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (glyph) {
        app_indicator_set_icon_theme_path(ind->indicator, glyph->parent_path().c_str());
        app_indicator_set_icon_full(ind->indicator, glyph->stem().c_str(), "Quillora");
    }
    app_indicator_set_title(ind->indicator, ind->spec.tooltip.c_str());
    ind->menu = gtk_menu_new();
    auto add = [&](const std::string& id, const std::string& text) {
        GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
        g_signal_connect_data(
            item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                auto* e = static_cast<EntryData*>(data);
                if (e->owner->spec.on_entry) e->owner->spec.on_entry(e->id);
            }),
            new EntryData{ind.get(), id}, [](gpointer data, GClosure*) { delete static_cast<EntryData*>(data); },
            GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(ind->menu), item);
        gtk_widget_show(item);
        ind->entries[id] = item;
    };
    for (const auto& entry : ind->spec.entries) add(entry.id, entry.text);
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(ind->menu), separator);
    gtk_widget_show(separator);
    GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
    g_signal_connect(quit, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         auto* i = static_cast<Indicator*>(data);
                         if (i->spec.on_quit) i->spec.on_quit();
                         else ui::host::quit();
                     }),
                     ind.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(ind->menu), quit);
    gtk_widget_show(quit);
    app_indicator_set_menu(ind->indicator, GTK_MENU(ind->menu));
    // The library activates a middle click's target only when it is a visible entry of the
    // menu, so the target is the named entry. It activates it as a mnemonic, which a click in
    // the menu never does: that signal carries the reopen event, and stops the entry's own.
    auto target = ind->entries.find(ind->spec.reopen_entry);
    if (target != ind->entries.end()) {
        g_signal_connect(target->second, "mnemonic-activate", G_CALLBACK(+[](GtkWidget*, gboolean, gpointer data) {
                             auto* i = static_cast<Indicator*>(data);
                             if (i->spec.on_reopen) i->spec.on_reopen();
                             return gboolean(TRUE);
                         }),
                         ind.get());
        app_indicator_set_secondary_activate_target(ind->indicator, target->second);
    }
    app_indicator_set_status(ind->indicator, APP_INDICATOR_STATUS_ACTIVE);

    auto item = std::make_shared<StatusItem>();
    item->set_title = [ind](const std::optional<std::string>& title) {
        app_indicator_set_label(ind->indicator, title ? title->c_str() : "", "");
    };
    item->set_tooltip = [ind](const std::string& tooltip) { app_indicator_set_title(ind->indicator, tooltip.c_str()); };
    item->set_entry = [ind](const std::string& id, const std::string& text, bool enabled) {
        auto it = ind->entries.find(id);
        if (it == ind->entries.end()) return;
        gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
        gtk_widget_set_sensitive(it->second, enabled);
    };
    return item;
}

// ---- the hot key ----

constexpr unsigned int chord = Mod4Mask | ShiftMask;
// The chord is grabbed with Caps Lock and Num Lock in every combination, as the server
// compares the whole modifier state.
constexpr unsigned int lock_variants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

struct HotKey {
    Display* display = nullptr;
    Window root = 0;
    int keycode = 0;
    bool down = false;
    std::function<void()> pressed;

    static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
        auto* key = static_cast<HotKey*>(data);
        auto* e = static_cast<XEvent*>(xevent);
        if ((e->type != KeyPress && e->type != KeyRelease) || static_cast<int>(e->xkey.keycode) != key->keycode)
            return GDK_FILTER_CONTINUE;
        if ((e->xkey.state & chord) != chord && e->type == KeyPress) return GDK_FILTER_CONTINUE;
        if (e->type == KeyRelease) {
            key->down = false;
        } else if (!key->down) {
            // The server repeats presses while the keys are held; one press acts once.
            key->down = true;
            if (key->pressed) key->pressed();
        }
        return GDK_FILTER_REMOVE;
    }

    ~HotKey() {
        gdk_window_remove_filter(gdk_get_default_root_window(), filter, this);
        for (unsigned int extra : lock_variants) XUngrabKey(display, keycode, chord | extra, root);
        XFlush(display);
    }
};

namespace {

base::Result<std::shared_ptr<HotKey>> grab_hot_key(std::function<void()> pressed) {
    GdkDisplay* gdk = gdk_display_get_default();
    if (gdk && GDK_IS_WAYLAND_DISPLAY(gdk)) return base::fail(std::string(quillora_capture::desktop::no_hot_key));
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return base::fail("The hot key needs an X11 display.");
    Display* display = GDK_DISPLAY_XDISPLAY(gdk);
    auto key = std::make_shared<HotKey>();
    key->display = display;
    key->root = DefaultRootWindow(display);
    key->keycode = XKeysymToKeycode(display, XK_2);
    key->pressed = std::move(pressed);
    if (!key->keycode) return base::fail("The hot key's key isn't on this keyboard.");
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned int extra : lock_variants)
        XGrabKey(display, key->keycode, chord | extra, key->root, False, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdk)) {
        // Another program holds the chord: give back whatever variants were granted.
        gdk_x11_display_error_trap_push(gdk);
        for (unsigned int extra : lock_variants) XUngrabKey(display, key->keycode, chord | extra, key->root);
        XSync(display, False);
        gdk_x11_display_error_trap_pop_ignored(gdk);
        key->keycode = 0;
        return base::fail("Another program already uses Super+Shift+2.");
    }
    gdk_window_add_filter(gdk_get_default_root_window(), HotKey::filter, key.get());
    return key;
}

}  // namespace

bool status_host_present() { return session_bus_available() && watcher_present(); }

bool session_bus_available() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code ec;
    return fs::is_socket(fs::path(runtime) / "bus", ec);
}

base::Result<void> trash(const fs::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    bool ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!ok) return base::fail(error_text(error));
    return {};
}

void send_pending() {
    if (!session_bus_available()) return;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

void reveal(const fs::path& path, std::function<void(base::Error)> failed) {
    Reveal asked{path, std::move(failed)};
    if (!session_bus_available()) return open_folder(asked);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return open_folder(asked);
    }
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    const char* uris[] = {uri, nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, on_shown, new Reveal(std::move(asked)));
    g_free(uri);
    g_object_unref(bus);
}

namespace {

// Set once by the root view; signals and the window's own ways to quit all end in it.
std::function<void()>* quit_asked = nullptr;

// The handlers live as long as the process: the sources are never removed.
void watch_quit_signals(std::function<void()> asked) {
    auto* handler = new std::function<void()>(std::move(asked));
    quit_asked = handler;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(signal, +[](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_CONTINUE;
        }, handler);
}

}  // namespace

void ask_quit() {
    // Without the root view's handler there is no recording to save first.
    if (quit_asked && *quit_asked) (*quit_asked)();
    else ui::host::quit();
}

std::optional<fs::path> running_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe;
}

std::vector<int> processes_running(const fs::path& exe) {
    std::vector<int> found;
    std::error_code ec;
    // /proc names the resolved file; compare with the executable resolved the same way.
    fs::path wanted = fs::weakly_canonical(exe, ec);
    if (ec) wanted = exe;
    int self = static_cast<int>(::getpid());
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 9) continue;
        int pid = std::stoi(name);
        if (pid <= 1 || pid == self) continue;
        std::error_code link_ec;
        fs::path target = fs::read_symlink(it->path() / "exe", link_ec);
        if (!link_ec && (target == wanted || target == exe)) found.push_back(pid);
    }
    return found;
}

Calls desktop_calls(const ui::host::WindowCalls& window) {
    // The recorder records as the window's desktop lets it: X11 through the X display, Wayland
    // through the desktop's screen sharing.
    GdkDisplay* gdk = gdk_display_get_default();
    if (gdk) {
        quillora_capture::desktop::tell(GDK_IS_WAYLAND_DISPLAY(gdk) ? quillora_capture::desktop::Kind::Wayland
                                                                    : quillora_capture::desktop::Kind::X11);
    }
    Calls calls;
    calls.show = window.show;
    calls.focus = window.focus;
    calls.visible = window.visible;
    calls.minimised = window.minimised;
    calls.unminimise = window.unminimise;
    calls.set_title = window.set_title;
    calls.status_item = make_status_item;
    calls.hot_key = grab_hot_key;
    calls.trash = trash;
    calls.reveal = reveal;
    calls.quit = ui::host::quit;
    calls.on_quit_signals = watch_quit_signals;
    return calls;
}

}  // namespace quillora::platform

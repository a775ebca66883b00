#pragma once
// The whole face of the desktop for the application window: the window's own calls, the
// tray icon, the global hot key, the Trash and showing a file. The root view reaches them
// through one record in its context (`Calls`), which screen tests fake; platform_linux.cpp
// implements them with GTK, X11, libayatana-appindicator, gio and D-Bus.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "ui/host/host.h"

namespace quillora::platform {

// One entry of the tray icon's menu, addressed by its id.
struct MenuEntry {
    std::string id;
    std::string text;
};

// What the tray icon shows and where its events go. After the entries come a separator and
// Quit, which calls `on_quit` (or, without it, ends the event loop). Events arrive on the UI
// thread.
struct StatusMenu {
    std::vector<MenuEntry> entries;
    std::string tooltip;
    std::function<void(const std::string& id)> on_entry;
    // The item's secondary activation (a middle click), the reopen event of this desktop. Panels
    // only pass it to a visible entry: `reopen_entry` names the one that stands for it.
    std::function<void()> on_reopen;
    std::string reopen_entry;
    std::function<void()> on_quit;
};

// A tray icon that exists on the panel; failures of its calls are ignored.
struct StatusItem {
    std::function<void(const std::optional<std::string>& title)> set_title;  // none removes it
    std::function<void(const std::string& tooltip)> set_tooltip;
    std::function<void(const std::string& id, const std::string& text, bool enabled)> set_entry;
};

// Held while the hot key is registered; dropping it unregisters.
struct HotKey;

struct Calls {
    // The main window.
    std::function<void()> show;
    std::function<void()> focus;
    std::function<bool()> visible;
    std::function<bool()> minimised;
    std::function<void()> unminimise;
    std::function<void(const std::string& title)> set_title;
    // Makes the tray icon; none without a session bus or a panel that shows such items.
    std::function<std::shared_ptr<StatusItem>(StatusMenu menu)> status_item;
    // Registers Super+Shift+2 for the whole desktop; `pressed` runs once per press.
    std::function<base::Result<std::shared_ptr<HotKey>>(std::function<void()> pressed)> hot_key;
    // Moves a file or folder to the Trash; the error is the Trash's own text.
    std::function<base::Result<void>(const std::filesystem::path& path)> trash;
    // Shows a file or folder in the file manager without waiting; `failed` runs on the UI thread
    // with a sentence for the person when no file manager could show it.
    std::function<void(const std::filesystem::path& path, std::function<void(base::Error)> failed)> reveal;
    // Ends the event loop, so the process ends.
    std::function<void()> quit;
    // `asked` runs on the UI thread at each SIGTERM, SIGINT or SIGHUP, and at each `ask_quit`,
    // instead of the process ending at once.
    std::function<void(std::function<void()> asked)> on_quit_signals;
};

// Quits as the tray's Quit does (a recording is saved first): Ctrl+Q, and closing the window
// where no tray icon could show it again.
void ask_quit();

// The real calls; the window's own come from the window host.
Calls desktop_calls(const ui::host::WindowCalls& window);

base::Result<void> trash(const std::filesystem::path& path);
void reveal(const std::filesystem::path& path, std::function<void(base::Error)> failed);

// Whether a session bus can be reached without starting one.
bool session_bus_available();
// Writes out what the process still owes peers on the session bus (the answer to the tray's
// Quit) before it ends without running its exit-time destructors.
void send_pending();
// Whether a panel shows StatusNotifier items: a watcher on the session bus with a host.
bool status_host_present();

// The path of the running executable, when the system tells it.
std::optional<std::filesystem::path> running_executable();
// The ids of running processes whose executable is `exe`, this process and ids up to 1 left out.
std::vector<int> processes_running(const std::filesystem::path& exe);

}  // namespace quillora::platform

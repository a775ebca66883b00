/*
 * Builds the controls that choose what the next recording captures and turns clicks on them into
 * changes of shared signals. Source and sound edits go through one helper that updates the
 * settings signal and then saves it, while a picked window only sets its own signal. The window
 * part depends on the source and, on Wayland, is a sentence instead of a list. Window ids pass
 * through the list as decimal text and are parsed back strictly.
 */
#include "app/window/views/record_settings.h"

#include <charconv>
#include <string>

#include "capture/desktop.h"

namespace quillora::views {

using namespace ui;
using settings::SourceKind;

namespace {

struct SourceRow {
    SourceKind kind;
    const char* text;
    const char* title;
};

// The buttons appear in this order.
constexpr SourceRow source_rows[] = {
    {SourceKind::Screen, "Screen", "The whole screen the pointer is on"},
    {SourceKind::Window, "Window", "One window, as it shows on screen: what covers it is recorded too"},
    {SourceKind::Area, "Area", "Drag across the part to record when you start"},
};

// App "Files" with title "Notes" gives "Files — Notes"; an untitled window shows its app alone.
// Windows that aren't on screen stay in the list, marked as such.
std::string option_text(const quillora_capture::WindowInfo& w) {
    std::string text = w.title.empty() ? w.app : w.app + " \u2014 " + w.title;
    if (!w.on_screen) text += " (another Space or minimized)";
    return text;
}

// Written into the signal first, so every reader sees it even when the file can't be written.
void change(Signal<settings::Settings> settings, auto edit) {
    {
        // The inner block ends the write access before the settings are read again for saving.
        auto s = settings.write();
        edit(*s);
    }
    (void)settings.peek().save();
}

}  // namespace

std::optional<uint32_t> window_id(std::string_view value) {
    uint32_t id = 0;
    const char* end = value.data() + value.size();
    auto [at, error] = std::from_chars(value.data(), end, id);
    // The whole text must be digits: "12a" stops short of the end, "-1" doesn't parse and
    // "4294967296" overflows, so each gives none. The empty value of "Choose a window…" gives none
    // too, which clears the choice.
    if (value.empty() || error != std::errc() || at != end) return std::nullopt;
    return id;
}

Node RecordSettings(const RecordSettingsProps& props) {
    const auto& now = props.settings.read();
    bool busy = props.busy;

    std::vector<Node> sources;
    for (const auto& row : source_rows) {
        auto settings = props.settings;
        auto refresh = props.on_refresh;
        sources.push_back(button(cls(now.source == row.kind ? "on" : ""), title(row.title), disabled(busy),
                                 on_click([=, kind = row.kind] {
                                     change(settings, [&](settings::Settings& s) { s.source = kind; });
                                     // Asked also when it already was the source: the list is fresh
                                     // whenever the choice is shown.
                                     if (kind == SourceKind::Window) refresh();
                                 }),
                                 row.text));
    }

    // Stays empty for Screen and Area, which need no further choice here.
    Node choice;
    if (now.source == SourceKind::Window && quillora_capture::desktop::wayland()) {
        // Wayland shows an application no other program's windows: the desktop asks.
        choice = p(cls("window-choice"), "The desktop will ask which window to record when you press Record.");
    } else if (now.source == SourceKind::Window) {
        const auto& chosen = props.window.read();
        std::vector<Node> options;
        options.push_back(ui::option(value(""), selected(!chosen), "Choose a window\u2026"));
        for (const auto& w : props.windows.read())
            options.push_back(ui::option(value(std::to_string(w.window_id)), selected(chosen && *chosen == w.window_id),
                                     option_text(w)));
        // The handlers run after this function has returned, so they capture copies.
        auto window = props.window;
        auto refresh = props.on_refresh;
        choice = div(cls("window-choice"),
                     ui::select(disabled(busy), on_change([=](Event& e) { window.set(window_id(e.value)); }), options),
                     button(title("Look for windows again"), disabled(busy), on_click([=] { refresh(); }), "\u21BB"));
    }

    auto settings = props.settings;
    return div(cls("record-settings"), div(cls("segmented"), sources), choice,
               ui::label(cls("check"),
                     input(type("checkbox"), checked(now.system_audio), disabled(busy), on_change([=](Event& e) {
                               // The recording loop reads this flag each turn, so ticking it while
                               // idle already has the sound held ready.
                               change(settings, [&](settings::Settings& s) { s.system_audio = e.checked; });
                           })),
                     "Record the computer's sound too"));
}

}  // namespace quillora::views

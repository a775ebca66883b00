#include "app/window/views/sidebar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/shell/takes_import.h"
#include "app/window/platform.h"
#include "app/window/views/app.h"
#include "capture/desktop.h"
#include "app/window/views/record_settings.h"
#include "app/window/views/recording.h"
#include "app/window/views/takes_list.h"

namespace quillora::views::sidebar {

using namespace ui;
namespace fs = std::filesystem;

namespace {

// Rows are components of their own, keyed by folder, so a render of the root view (a notice,
// a step of a sidebar drag) compares a few texts per take instead of building every row again.
struct RowProps {
    Folder dir;
    std::string name;
    std::string meta;
    bool on = false;
    bool trash = false;  // none while compacting or being recorded
    Signal<std::optional<Folder>> selected;
    Signal<View> view;
    Signal<std::optional<Folder>> to_delete;
    Signal<std::optional<std::string>> notice;  // says why "Files" showed nothing
    Signal<std::optional<std::string>> reveal_failure;
    bool operator==(const RowProps&) const = default;
};

using Reveal = std::function<void(const fs::path&, std::function<void(base::Error)>)>;

// The desktop's calls when the root view's ancestors provide them, else the system's own.
Reveal revealer() {
    const auto* calls = static_cast<const platform::Calls*>(detail::find_context(typeid(platform::Calls)));
    if (calls && calls->reveal) return calls->reveal;
    return platform::reveal;
}

Node Row(const RowProps& p) {
    auto reveal = revealer();
    auto finder = button(cls("link"), title("Show in Folder"),
                         on_click([reveal, dir = p.dir, notice = p.notice, failure = p.reveal_failure](Event& e) {
                             e.stop_propagation();
                             // A new try: what the last one said no longer holds, and comes back if
                             // this one fails too.
                             if (notice.peek() && notice.peek() == failure.peek()) notice.set(std::nullopt);
                             reveal(dir / "screen.mov", [notice, failure, post = ui::poster()](base::Error why) {
                                 post.post([notice, failure, text = std::move(why.text)] {
                                     failure.set(text);
                                     notice.set(text);
                                 });
                             });
                         }),
                         "Files");
    Node trash;
    if (p.trash)
        trash = button(cls("item-trash"), title("Move to the Trash\u2026"),
                       on_click([to_delete = p.to_delete, dir = p.dir](Event& e) {
                           e.stop_propagation();
                           to_delete.set(dir);
                       }),
                       "\U0001F5D1");
    return li(cls(p.on ? "on" : ""), on_click([selected = p.selected, view = p.view, dir = p.dir, notice = p.notice] {
                  // The notice told of something done before; another take is another subject.
                  if (selected.peek() != std::optional<Folder>(dir)) notice.set(std::nullopt);
                  selected.set(dir);
                  view.set(View::Takes);
              }),
              span(cls("name"), p.name), span(cls("meta"), p.meta, finder), trash);
}

// X11 lets no window keep itself out of a picture of the screen: Quillora's own show too.
std::string start_hint(bool hot_key, bool tray_icon, bool wayland) {
    constexpr const char* own = "Quillora's own windows show in Screen and Area recordings.";
    // Where the chord simply isn't there, the person is told why rather than left to wonder.
    const std::string missing = !hot_key && wayland ? std::string(quillora_capture::desktop::no_hot_key) + " " : "";
    if (!hot_key && !tray_icon) return missing + own;
    // Without a StatusNotifier host there is no tray icon to point at.
    std::string from = tray_icon ? "Quillora's tray icon" : "";
    if (hot_key) from = tray_icon ? "Super+Shift+2 or " + from : "Super+Shift+2";
    return missing + from + " records from any app. " + own;
}

void import_first(const WindowState& state, Signal<View> view, const std::vector<std::string>& files) {
    if (files.empty()) return;
    fs::path file = files.front();
    state.work_note.set("Importing the video\u2026");
    const uint64_t reading = takes_list::ask(state);
    spawn([=]() -> Task {
        // The list is read with the import, so the new take's row and its selection come together.
        auto job = [file, list = takes_list::reader(state)]() -> base::Result<std::pair<fs::path, std::vector<takes::Entry>>> {
            auto made = TRY(takes::import(file));
            return std::pair{std::move(made), list()};
        };
        auto made = co_await blocking(job);
        state.work_note.set(std::nullopt);
        if (!made) {
            state.notice.set("Can't import that video: " + made.error().text);
            co_return;
        }
        takes_list::show(state, reading, std::move(made->second));
        state.selected.set(made->first);
        view.set(View::Takes);
    });
}

}  // namespace

std::string size_text(uint64_t bytes) {
    // A small take would read "0.0 MB", as if it held nothing.
    if (bytes < 100'000) return bytes > 0 && bytes < 1000 ? "< 1 KB" : std::to_string(bytes / 1000) + " KB";
    const uint64_t tenths = bytes / 100'000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

double width(const settings::Settings& settings) {
    double w = settings.sidebar_width && std::isfinite(*settings.sidebar_width) ? *settings.sidebar_width
                                                                                 : sidebar_default;
    return std::clamp(w, sidebar_min, sidebar_max);
}

std::string row_meta(const takes::Entry& entry, bool compacting) {
    std::string text;
    if (const auto& project = entry.project) {
        // Whole seconds as an unsigned 64-bit count: a duration below 0, not finite or past that
        // range has no minutes and seconds, and the row goes without them.
        double d = project->duration;
        if (d >= 0 && d < 18446744073709551616.0) {
            auto s = static_cast<uint64_t>(d);
            text = std::to_string(s / 60) + (s % 60 < 10 ? ":0" : ":") + std::to_string(s % 60) + " \u00B7 ";
        }
        text += std::to_string(project->width) + "\u00D7" + std::to_string(project->height) + " \u00B7 ";
    }
    text += compacting ? std::string("compacting\u2026") : size_text(entry.size);
    return text;
}

Node sidebar(const WindowState& state, Signal<bool> sidebar_open, Signal<View> view,
             Signal<std::optional<fs::path>> to_delete, bool hot_key, bool tray_icon) {
    const auto& settings = state.settings.read();
    const auto& notice = state.notice.read();
    const auto& stop_note = state.stop_note.read();
    const auto& work_note = state.work_note.read();
    const auto& take_notes = state.take_notes.read();
    const auto& takes = state.takes.read();
    bool loading = state.takes_loading.read();
    const auto& selected = state.selected.read();
    const auto& compacting = state.compacting.read();
    // A note the window's notice says already is said once.
    const auto take_note = selected ? take_notes.find(*selected) : take_notes.end();
    const bool note_shown = take_note != take_notes.end() && take_note->second != notice;
    bool idle = std::holds_alternative<status::Idle>(state.status.read());
    const auto& recording = state.recording_dir.read();
    bool busy = !idle || state.choosing_area.read();

    std::vector<Node> rows;
    rows.reserve(takes.size());
    for (const auto& take : takes) {
        bool in_compaction = compacting.contains(take.dir);
        // The take being recorded (here or by another process) is listed once its recording
        // exists; its files are still being written, so it can't go to the Trash, and opening it
        // waits until it is saved.
        bool being_recorded = (!idle && recording && *recording == take.dir) || take.being_written;
        rows.push_back(component(Row,
                                 RowProps{take.dir, take.name,
                                          being_recorded ? std::string("recording\u2026") : row_meta(take, in_compaction),
                                          selected && *selected == take.dir, !in_compaction && !being_recorded,
                                          state.selected, view, to_delete, state.notice, state.reveal_failure},
                                 take.dir.string()));
    }

    auto windows = state.windows;
    auto chosen = state.chosen_window;
    auto record_settings = component(
        RecordSettings,
        RecordSettingsProps{state.settings, state.windows, state.chosen_window, busy,
                            Callback<void()>([=] { recording::refresh_windows(chosen, windows); })});

    auto import = ui::label(cls("button link"),
                            title("Import an MP4 or MOV made elsewhere, to give it a background, cuts, speed and music "
                                  "and export it"),
                            "Import video\u2026",
                            input(type("file"), title("Import a video"), accept("video/mp4,video/quicktime,.mp4,.mov,.m4v"),
                                  hidden(true),
                                  on_change([=](Event& e) { import_first(state, view, e.files); })));

    return nav(cls("sidebar"), hidden(!sidebar_open.read()), inline_style("width: " + number(width(settings)) + "px"),
               header(h2("Recordings"),
                      div(cls("header-actions"), import,
                          button(cls("panel-toggle"), title("Hide recordings"),
                                 on_click([=] { sidebar_open.set(false); }), "\u2039"))),
               record_settings, p(cls("hint"), start_hint(hot_key, tray_icon, quillora_capture::desktop::wayland())), notice ? p(cls("error"), *notice) : Node{},
               stop_note ? p(cls("error"), *stop_note) : Node{}, note_shown ? p(cls("hint take-note"), take_note->second) : Node{},
               work_note ? p(cls("hint"), *work_note) : Node{},
               takes.empty() && !loading ? p(cls("empty"), "No recordings yet.") : Node{},
               ul(cls("takes"), loading ? attr("aria-busy", "true") : std::optional<Attr>{}, rows));
}

}  // namespace quillora::views::sidebar

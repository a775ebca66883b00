#pragma once
// The window's shared signals, handed by the root view to the sidebar and the recording flow:
// both see and change the same values.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/remote/remote.h"
#include "app/shell/settings.h"
#include "app/shell/take_hold.h"
#include "app/shell/takes.h"
#include "app/window/views/status.h"
#include "capture/sources.h"
#include "ui/readings.h"
#include "ui/ui.h"

namespace quillora::views {

using Folder = std::filesystem::path;

// How the window reads the takes list, and which of its readings have come back: readings run
// on the blocking pool and may come back out of order.
struct TakesReadings {
    std::function<std::vector<takes::Entry>()> list;  // the library's own list when empty
    ui::Readings order;
};

// Notes about takes, each shown only while its take is selected: several takes may each have
// one (the takes recovered at one launch, say).
using TakeNotes = std::map<Folder, std::string>;

struct WindowState {
    ui::Signal<Status> status;
    ui::Signal<std::optional<std::string>> notice;
    ui::Signal<std::vector<takes::Entry>> takes;
    ui::Signal<std::optional<Folder>> selected;
    ui::Signal<std::set<Folder>> compacting;
    ui::Signal<std::optional<std::string>> work_note;
    ui::Signal<remote::Remote> remote;
    ui::Signal<settings::Settings> settings;
    ui::Signal<std::optional<Folder>> recording_dir;
    ui::Signal<std::optional<std::string>> stop_note;
    ui::Signal<bool> choosing_area;
    ui::Signal<std::vector<quillora_capture::WindowInfo>> windows;
    ui::Signal<std::optional<uint32_t>> chosen_window;
    // Quit was asked for: the process ends once no recording is under way.
    ui::Signal<bool> quitting = ui::Signal<bool>(false);
    // Until the first reading of the list comes back, an empty list means "not known yet".
    ui::Signal<bool> takes_loading = ui::Signal<bool>(true);
    std::shared_ptr<TakesReadings> readings = std::make_shared<TakesReadings>();
    // What the grab of a saved take could not keep, or what became of a recovered take's sound.
    ui::Signal<TakeNotes> take_notes = ui::Signal<TakeNotes>(TakeNotes{});
    // The notice a failed "Files" click left, so that the next click takes it away again.
    ui::Signal<std::optional<std::string>> reveal_failure = ui::Signal<std::optional<std::string>>(std::nullopt);
    // The takes this window writes, each held from its start until its project is saved or its
    // recording failed, so that no process recovers, mixes or tidies them meanwhile.
    std::shared_ptr<std::map<Folder, std::shared_ptr<takes::TakeHold>>> held =
        std::make_shared<std::map<Folder, std::shared_ptr<takes::TakeHold>>>();
    bool operator==(const WindowState&) const = default;
};

}  // namespace quillora::views

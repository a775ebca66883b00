#pragma once
// The recording controls of the root view: every recording starts and stops through them. The
// record button, the tray icon's entry and the hot key end in the toggle; the toggle and the
// recording flow start through the request, which makes the take folder and the options; start
// tells the capture engine.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/window/platform.h"
#include "app/window/views/window_state.h"
#include "base/result.h"
#include "capture/options.h"
#include "capture/recorder.h"
#include "capture/stop_click.h"
#include "ui/ui.h"

namespace quillora::views::controls {

// The area picker's answers: an area, or none when it was cancelled.
// The picked area, none, or why no area can be picked.
using AreaChannel = ui::Channel<base::Result<std::optional<quillora_capture::Area>>>;

struct Controls {
    ui::Callback<void(std::filesystem::path folder, quillora_capture::Options options)> start;
    ui::Callback<void(quillora_capture::Source source, bool clicked)> request;
    // `clicked`: where the person clicked, none for the hot key. A start clicked for leaves the
    // pointer's first movement out of the kept range; a stop leaves the clicks made there (the
    // window's own button, or the tray icon and its menu) out of the take.
    ui::Callback<void(std::optional<quillora_capture::StopClick> clicked)> toggle;
    // Quit, from the tray icon's menu (clicked there) and from SIGTERM, SIGINT and SIGHUP: a
    // recording stops as Stop stops it and the process ends once its take is saved (the
    // recording flow ends it); a countdown that has not started recording is called off.
    ui::Callback<void(std::optional<quillora_capture::StopClick> clicked)> quit;
};

// The options of a recording the person starts.
quillora_capture::Options person_options(quillora_capture::Source source, bool system_audio, bool clicked);

struct Needs {
    quillora_capture::Recorder recorder;
    WindowState state;
    platform::Calls calls;
    AreaChannel areas;
    // The desktop's token for a monitor, kept from an earlier take, so the picker asks no more.
    std::function<base::Result<void>(AreaChannel, std::optional<std::string> restore_token)> open_picker;
};

// Made once by the root view.
Controls use_controls(const Needs& needs);

}  // namespace quillora::views::controls

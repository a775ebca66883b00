#pragma once
// The recording flow of the window: one task on the UI thread that takes a turn every 100 ms,
// follows the capture engine, picks up the area picker's answers, stops a recording at its
// limits, answers an assistant's recording requests from the remote control's queue,
// finishes saved takes (project, list, selection, the assistant's answers) and runs their follow-up work
// (mixing in the system sound, compaction) on threads of their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/window/platform.h"
#include "app/window/views/controls.h"
#include "app/window/views/tray.h"
#include "app/window/views/window_state.h"
#include "base/result.h"
#include "capture/options.h"
#include "capture/recorder.h"
#include "capture/sound/standby.h"
#include "capture/sources.h"
#include "capture/take.h"
#include "ui/ui.h"

namespace quillora::views::recording {

// What a compaction worker answers: the take folder, and the new size or the error's text.
using Compacted = std::pair<std::filesystem::path, std::expected<uint64_t, std::string>>;
using CompactionResults = ui::Channel<Compacted>;

// The work the flow hands elsewhere; tests replace parts of it.
struct Services {
    quillora_capture::Engine engine;
    std::function<std::vector<quillora_capture::WindowInfo>()> windows;
    // Mixes "sound.mov" into "screen.mov" at the take's offset.
    std::function<base::Result<void>(const quillora_capture::Take&)> mix;
    // Compacts "screen.mov" of a take folder; answers its size afterwards.
    std::function<base::Result<uint64_t>(const std::filesystem::path& folder)> compact;
    // Opens the area picker, which answers on the channel.
    std::function<base::Result<void>(controls::AreaChannel, std::optional<std::string> restore_token)> open_picker;
    // Whether the settings file lets assistants record, read at every status request.
    std::function<bool()> recording_allowed;
    // Lists the takes library, on the blocking pool; the library's own list when empty.
    std::function<std::vector<takes::Entry>()> list_takes;
    // Keeps the computer's sound open for a Record to have it from its first moment (waiting,
    // or for a take that is coming), or lets it go; asked at every turn, and quick.
    std::function<void(quillora_capture::sound::Hold)> stand_by;
};

// ffmpeg and the X display.
Services system_services();

// What the root view hands the flow.
struct Inputs {
    quillora_capture::Recorder recorder;
    std::shared_ptr<tray::Tray> tray;
    controls::AreaChannel areas;
    CompactionResults compacted;
    WindowState state;
    controls::Controls controls;
    platform::Calls calls;
    Services services;
};

// The last hook of the root view.
void use_recording(const Inputs& inputs);

// The note of a saved take whose grab could not keep up, saying how many frames were left out;
// none when a person watching the take would not see it. Shown only with that take.
std::optional<std::string> left_out_note(const quillora_capture::Take& take);

// Lists the windows on the blocking pool; a chosen window that is gone is cleared, and
// `windows` is written only when the list changed, so an unchanged list redraws nothing.
void refresh_windows(ui::Signal<std::optional<uint32_t>> chosen_window,
                     ui::Signal<std::vector<quillora_capture::WindowInfo>> windows);
void refresh_windows(ui::Signal<std::optional<uint32_t>> chosen_window,
                     ui::Signal<std::vector<quillora_capture::WindowInfo>> windows,
                     std::function<std::vector<quillora_capture::WindowInfo>()> list);

}  // namespace quillora::views::recording

#pragma once
// The window's answers to an assistant's recording requests. A request is answered at once from
// the recording state, or parked with the recording an assistant asked for until an event of
// that recording answers it: its first frame, its save, its failure. Everything here runs on
// the UI thread, inside the recording flow's turn, over plain values, so it needs no window.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/remote/remote.h"
#include "app/shell/settings.h"
#include "app/window/views/status.h"
#include "capture/take.h"
#include "core/project.h"

namespace quillora::views::answer {

using remote::Json;

// The recording state one request is answered against; `status` and `remote` change.
struct State {
    Status& status;
    bool choosing_area = false;
    remote::Remote& remote;
    const settings::Settings& settings;                       // the source kind and the system sound
    const std::optional<std::filesystem::path>& recording_dir;  // the folder the window recorded last
    std::function<void()> stop;                               // tells the capture engine to stop
    std::function<bool()> recording_allowed;                  // the settings file, read now
    ui::Instant now;
};

// Answers the request now, or keeps its channel in the recording an assistant asked for.
void answer(remote::Request request, State& state);

// The start answer: "max_duration_secs", "recording_id", "source", "started_at", "take".
Json started(const remote::Asked& asked);

// The clicks of the take folder's pointer log; 0 without a readable one. It reads the whole log,
// so it runs on the blocking pool, never in a turn.
size_t clicks_in(const std::filesystem::path& take_folder);

// The answer for a saved take: id, take, folder, length, clicks, suggested zooms, who stopped it.
Json finished(const remote::Asked& asked, const quillora_capture::Take& take,
              const std::optional<quillora_core::project::Project>& project, size_t clicks);

// The rest of a recording an assistant asked for, as the recording flow meets it.

// The first frame is written: the start time is noted and the start request answered.
void first_frame(remote::Remote& remote, std::chrono::system_clock::time_point now,
                 std::optional<std::string> sound_absent = std::nullopt);

// The capture failed: the start and every waiting request get the failure, an empty take folder
// goes, and the failure is kept as the last outcome.
void failed(remote::Remote& remote, const std::string& text);

// After the take was saved and its project made (none when that failed), with the clicks of its
// pointer log. A cancelled take goes to the Trash and every waiting request is told so;
// otherwise they all get the finished answer, or for a recording cut short by a failure the
// error that says why and what the take kept, which is kept as the last outcome.
enum class Saved { NotAsked, Answered, Cancelled };
Saved saved(remote::Remote& remote, const quillora_capture::Take& take,
            const std::optional<quillora_core::project::Project>& project, size_t clicks,
            const std::function<void(const std::filesystem::path&)>& trash);

// The person called off an assistant's countdown: the start request gets their text and the
// empty take folder goes. False when no assistant's countdown was running.
bool person_cancelled(remote::Remote& remote);

// The person stopped a recording an assistant asked for.
void person_stopped(remote::Remote& remote);

}  // namespace quillora::views::answer

#pragma once
// What goes into the capture engine (commands) and what comes out (events).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "capture/options.h"
#include "capture/queue.h"
#include "capture/stop_click.h"
#include "capture/take.h"

namespace quillora_capture {

namespace cmd {
struct Start {
    std::filesystem::path folder;  // made by the caller
    Options options;
};
struct Stop {
    // Where the person clicked for the stop: the log and the kept range leave those clicks out.
    // None for a stop without a click (the hot key, a limit, an assistant).
    std::optional<StopClick> clicked;
};
// The movie's ffmpeg of the numbered session ended. Sent by the engine's own sessions: one that
// ended by itself is finished at once, as a stop would finish it.
struct Ended {
    uint64_t session = 0;
};
}  // namespace cmd
using Cmd = std::variant<cmd::Start, cmd::Stop, cmd::Ended>;

namespace event {
// The movie began reaching the disk.
struct Started {
    // What of the sound asked for the computer has none of (no microphone, no output), said
    // with the start; the take says it again.
    std::optional<std::string> sound_absent;
    bool operator==(const Started&) const = default;
};
struct Finished {
    Take take;
    bool operator==(const Finished&) const = default;
};
struct Failed {
    std::string text;  // shown to the person
    bool operator==(const Failed&) const = default;
};
// The recording ended by itself, with no stop asked for (its ffmpeg was killed, the display went
// away, the disk filled up): it is over now, and Finished or Failed follows once what was
// written has been checked.
struct EndedByItself {
    bool operator==(const EndedByItself&) const = default;
};
// A Stop came before the recording started (while the desktop's dialog was up): nothing was
// recorded, and nothing failed.
struct StoppedBeforeStart {
    bool operator==(const StoppedBeforeStart&) const = default;
};
// The desktop failed the request that carried this restore token (a token of an earlier take or of
// the caller's options): whoever kept it forgets it, so it is never sent again. The start goes on
// without it, through the desktop's dialog; Started or Failed follows as ever.
struct ShareTokenFailed {
    std::string token;
    bool operator==(const ShareTokenFailed&) const = default;
};
// What an assistant that asked for the recording hears of it.
inline constexpr std::string_view stopped_before_start_text =
    "The recording was stopped before the desktop shared the screen, so nothing was recorded.";
}  // namespace event
using Event = std::variant<event::Started, event::Finished, event::Failed, event::EndedByItself,
                           event::StoppedBeforeStart, event::ShareTokenFailed>;

// The sending end of the event queue.
using Events = std::shared_ptr<Queue<Event>>;

}  // namespace quillora_capture

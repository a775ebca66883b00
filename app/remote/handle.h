#pragma once
// The application's end of the remote control: one request from a listener connection, answered
// on the spot ("sources") or queued for the window's recording flow, which answers it on the
// request's channel while the connection thread waits.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote/request.h"
#include "base/json_read.h"
#include "base/result.h"
#include "capture/sources.h"

namespace quillora::remote {

// What the handler asks the system; tests replace it.
struct System {
    std::function<bool()> recording_allowed;  // read from the settings file for every request
    std::function<std::vector<quillora_capture::DisplayInfo>()> displays;
    std::function<std::vector<quillora_capture::WindowInfo>()> windows;
    std::function<std::vector<quillora_capture::Microphone>()> microphones;
    // Why the screen can't be recorded, in words for the assistant; none when it can.
    std::function<std::optional<std::string>()> screen_refusal;
    // The desktop asks the person which window to share (Wayland): windows can't be listed.
    std::function<bool()> desktop_picks_windows;
    std::function<base::Result<std::string>(std::string_view)> check_name;  // the take-name rule
};
System system();

inline constexpr std::string_view turned_off =
    "Recording from Claude or Codex is turned off in Quillora. Ask the person to turn it on: in Quillora's "
    "window, the MCP button at the top \u203a \u201cLet Claude or Codex record the screen\u201d. Or they can "
    "record from Quillora's tray icon themselves.";

// How long a connection waits for the window's answer.
inline constexpr std::chrono::seconds status_wait{5};
inline constexpr std::chrono::seconds stop_wait{600};
inline constexpr std::chrono::seconds start_wait_beyond_countdown{90};

// The request object as the tool server sent it (its token already checked).
Answer handle(const Json& request, const System& system);
// The listener's handler: the answer value as compact JSON, or the error text.
base::Result<std::string> handle(const base::json::Value& request);

// Checks a start's arguments: the lists are gathered only as far as the arguments need them.
base::Result<Start> parse_start(const Json& args, const System& system);

// Every queued request in arrival order; the queue is left empty.
std::vector<Request> take_requests();

// The strict reader's tree as a JSON value, numbers keeping how they were written.
Json to_json(const base::json::Value& value);

}  // namespace quillora::remote

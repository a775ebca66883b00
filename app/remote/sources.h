#pragma once
// What can be recorded, as the "sources" answer lists it: one object per capture record, in the
// capture layer's order, frame values always written as floating-point numbers.
#include <string_view>
#include <vector>

#include "capture/sources.h"
#include "desktop_kit/mcp/mcp.h"

namespace quillora::remote {

using desktop_kit::mcp::Json;

// Why the screen can't be recorded and what the person can do; a start is refused with it, and
// the "sources" answer carries it while no X display opens.
inline constexpr std::string_view permission_text =
    "Quillora can't record the screen: recording needs an X11 display, and none opens here. Ask the person to "
    "log in to an X11 session (the login screen's \u201cXorg\u201d choice) and reopen Quillora.";

// Where the desktop asks the person which window to share (Wayland).
inline constexpr std::string_view desktop_picks_windows_text =
    "On this Wayland desktop Quillora can't list other programs' windows: the desktop asks the person which "
    "window to share when the recording starts. To record one, start_recording with the source {\"kind\": "
    "\"window\"} and no window_id or app.";

Json displays_json(const std::vector<quillora_capture::DisplayInfo>& displays);
Json windows_json(const std::vector<quillora_capture::WindowInfo>& windows);
Json microphones_json(const std::vector<quillora_capture::Microphone>& microphones);

// The whole answer from the three lists and whether the screen may be recorded.
Json sources_answer(const std::vector<quillora_capture::DisplayInfo>& displays,
                    const std::vector<quillora_capture::WindowInfo>& windows,
                    const std::vector<quillora_capture::Microphone>& microphones,
                    const std::optional<std::string>& screen_refusal, bool desktop_picks_windows = false);

}  // namespace quillora::remote

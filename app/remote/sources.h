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

Json displays_json(const std::vector<quillora_capture::DisplayInfo>& displays);
Json windows_json(const std::vector<quillora_capture::WindowInfo>& windows);
Json microphones_json(const std::vector<quillora_capture::Microphone>& microphones);

// The whole answer from the three lists and whether the screen may be recorded.
Json sources_answer(const std::vector<quillora_capture::DisplayInfo>& displays,
                    const std::vector<quillora_capture::WindowInfo>& windows,
                    const std::vector<quillora_capture::Microphone>& microphones, bool screen_allowed);

}  // namespace quillora::remote

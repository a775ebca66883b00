#pragma once
// What can be recorded, as the "sources" answer lists it: one object per capture record, in the
// capture layer's order, frame values always written as floating-point numbers.
#include <string_view>
#include <vector>

#include "capture/sources.h"
#include "desktop_kit/mcp/mcp.h"

namespace quillora::remote {

using desktop_kit::mcp::Json;

// How the person lets Quillora record the screen; a start is refused with it, and the "sources"
// answer carries it while recording isn't allowed.
inline constexpr std::string_view permission_text =
    "Quillora isn't allowed to record the screen yet. Ask the person to log in to an X11 session (the login "
    "screen's \u201cXorg\u201d choice), as recording needs one, and reopen Quillora.";

Json displays_json(const std::vector<quillora_capture::DisplayInfo>& displays);
Json windows_json(const std::vector<quillora_capture::WindowInfo>& windows);
Json microphones_json(const std::vector<quillora_capture::Microphone>& microphones);

// The whole answer from the three lists and whether the screen may be recorded.
Json sources_answer(const std::vector<quillora_capture::DisplayInfo>& displays,
                    const std::vector<quillora_capture::WindowInfo>& windows,
                    const std::vector<quillora_capture::Microphone>& microphones, bool screen_allowed);

}  // namespace quillora::remote

#pragma once
// The desktop's screen-sharing portal (org.freedesktop.portal.ScreenCast) over the session bus:
// what it offers, and one sharing session from the desktop's own dialog to a PipeWire stream.
// Every request has a bounded wait: a portal may be advertised with no backend running behind
// it, and a request to it then never gets an answer.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillora_capture::wayland::portal {

// The portal's own numbers.
inline constexpr uint32_t monitor_source = 1, window_source = 2;
inline constexpr uint32_t cursor_hidden = 1, cursor_embedded = 2, cursor_metadata = 4;

inline constexpr std::string_view backends =
    "xdg-desktop-portal-gnome on GNOME, xdg-desktop-portal-kde on KDE, xdg-desktop-portal-wlr on sway and other "
    "wlroots desktops";
// Texts for the person and for an assistant.
std::string missing_text();  // no ScreenCast portal at all
std::string silent_text();   // advertised, but nothing answers
std::string ended_request_text();  // the desktop answered the start with neither a stream nor a no
std::string token_failed_text();  // a request with a token failed, and the one without it too
inline constexpr std::string_view declined_text = "The screen sharing was declined, so nothing was recorded.";

struct Offer {
    uint32_t version = 0;
    uint32_t source_types = 0;  // monitor_source | window_source
    uint32_t cursor_modes = 0;  // cursor_hidden | cursor_embedded | cursor_metadata
    bool operator==(const Offer&) const = default;
};

// What the portal offers, checked by a request its backend must answer; each step waits at
// most `limit`. The error is missing_text() or silent_text().
base::Result<Offer> offer(std::chrono::milliseconds limit);

// The cursor mode to ask for: the pointer left out of the picture with its places told beside
// it where offered; else drawn in, so the take shows it all the same.
uint32_t cursor_mode(uint32_t offered);

struct Stream {
    uint32_t node = 0;                             // the PipeWire node
    std::optional<std::pair<int, int>> position;   // a monitor's place in the desktop's layout
    std::optional<std::pair<int, int>> size;       // in the desktop's layout units
    uint32_t source_type = 0;
};

struct Ask {
    uint32_t source_type = monitor_source;
    std::optional<std::string> restore_token;  // skips the dialog when the desktop still honours it
    // Told the token at once when the request that carried it fails, before it is asked again
    // without it.
    std::function<void(const std::string&)> token_failed;
    std::chrono::milliseconds request_limit{5000};
    std::chrono::milliseconds person_limit{std::chrono::minutes(5)};  // the dialog's answer
    // Once set, a request still waiting is closed (its dialog with it) and the start given up.
    std::shared_ptr<const std::atomic<bool>> given_up;
};

struct SessionState;
// An open sharing session; releasing it closes it, and the desktop then ends the stream.
struct Session {
    std::shared_ptr<SessionState> state;
    Stream stream;
    int pipewire_fd = -1;  // handed to the PipeWire client, which owns it from then on
    uint32_t cursor_mode = cursor_hidden;
    std::optional<std::string> restore_token;  // for the next time, when the desktop gave one
};

// Whether the desktop has closed the session by itself.
bool closed(const Session& session);

// Asks for one stream of the given kind; the desktop shows its dialog unless the token is
// honoured. A start that fails with the token falls back to the dialog. A declined or closed dialog
// answers declined_text.
base::Result<Session> open(const Ask& ask);

}  // namespace quillora_capture::wayland::portal

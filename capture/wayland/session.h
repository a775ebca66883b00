#pragma once
// A recording's picture on Wayland: the desktop's screen sharing (portal and PipeWire) handed to
// the same encoder as X11's grab, at the recording's rate, cropped to the window or the area.
// The pointer's places come from the stream's cursor metadata; no desktop tells clicks.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "capture/messages.h"
#include "capture/options.h"
#include "capture/take.h"

namespace quillora_capture {
struct Active;
}

namespace quillora_capture::wayland {

struct Feed;

// Starts a session as the X display's does, with the picture from the desktop's screen sharing.
base::Result<Active> start(const std::filesystem::path& folder, const Options& options, Events events,
                           std::function<void()> ended);

// What the take can't hold on this desktop, said once: the clicks, and the pointer when the
// stream told none of its places.
std::optional<std::string> unrecorded(const Feed& feed);

// The pictures handed to the encoder so far.
uint64_t handed_on(const Feed& feed);

// Why the desktop's picture ended before the recording was stopped, in the program's words.
std::optional<std::string> ended(const Feed& feed);

// The desktop's token for the next recording of the same kind of source, when it gave one.
std::optional<Take::ShareToken> share_token(const Feed& feed);

// Where the stream's pixels lie: the captured rectangle in points and the crop in pixels.
struct Mapping {
    double origin_x = 0, origin_y = 0;  // the stream's top-left in the desktop's points
    double scale = 1;                   // pixels per point
    int crop_x = 0, crop_y = 0;         // the part recorded, in the stream's pixels
    uint32_t crop_width = 0, crop_height = 0;
    bool operator==(const Mapping&) const = default;
};
// The stream of a monitor at `position` (points; none: the origin) whose frame is
// `frame_width` × `frame_height` pixels for `logical_width` points, cropped to `area` when given.
base::Result<Mapping> map(std::optional<std::pair<int, int>> position, std::optional<std::pair<int, int>> logical_size,
                          uint32_t frame_width, uint32_t frame_height, const std::optional<Area>& area);

}  // namespace quillora_capture::wayland

#pragma once
// One PipeWire video stream from the desktop's screen sharing, read with libpipewire on a thread
// of its own: the newest picture and the pointer's place as the stream's cursor metadata tells
// it (GStreamer's PipeWire source drops that metadata).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillora_capture::wayland::pipewire {

// A picture of 4 bytes a pixel, rows packed.
struct Frame {
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    bool rgb = false;  // red first (RGBx, RGBA); else blue first (BGRx, BGRA)
    bool alpha = false;  // the fourth byte is the pixel's opacity (RGBA, BGRA)
};

// The region of the frame that holds the picture (a window's stream comes at the top-left of a
// larger frame), in the frame's pixels.
struct Region {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
    bool operator==(const Region&) const = default;
};

struct Pointer {
    double x = 0, y = 0;  // the hot point, in the frame's pixels
    bool operator==(const Pointer&) const = default;
};

struct StreamState;
struct Stream {
    std::shared_ptr<StreamState> state;
};

// Connects to the desktop's PipeWire remote (taking the descriptor) and the node.
base::Result<Stream> connect(int fd, uint32_t node);

// Copies the newest picture into `into` when one came after `seen`, which it moves on; the
// region its crop metadata gave, else the whole frame.
bool newest(const Stream& stream, Frame& into, Region& region, uint64_t& seen);
// Waits up to `limit` for the first picture.
bool wait_first(const Stream& stream, std::chrono::milliseconds limit);
// The pointer's last place, none while the stream has told none or the pointer is off it.
std::optional<Pointer> pointer(const Stream& stream);
// Whether the stream has ever told a place of the pointer.
bool tells_pointer(const Stream& stream);
// Whether the stream's last word on the pointer was that it is not over its picture.
bool pointer_away(const Stream& stream);
// Set once the stream ended or failed, in the program's words.
std::optional<std::string> failure(const Stream& stream);
// How long a stream that had streamed stands paused; none while it streams.
std::optional<std::chrono::steady_clock::duration> paused_for(const Stream& stream);
// Waits up to `limit` until the stream no longer streams; false when it still does.
bool wait_gone(const Stream& stream, std::chrono::milliseconds limit);
uint64_t pictures(const Stream& stream);

// Stops the stream and its thread; releasing the last handle does as much.
void disconnect(Stream& stream);

}  // namespace quillora_capture::wayland::pipewire

#pragma once
// The part of a window's picture the window drew opaque. A desktop shares a window with the room
// its client-drawn shadow takes round it, transparent but for the shadow; the encoder keeps no
// transparency, so that room would come out as a black band.
#include <cstdint>
#include <optional>
#include <vector>

namespace quillora_capture::wayland {

// A rectangle of a picture, in its pixels.
struct Part {
    int x = 0, y = 0;
    uint32_t width = 0, height = 0;
    bool operator==(const Part&) const = default;
};

// The smallest rectangle of `within` holding every fully opaque pixel of a picture of 4 bytes a
// pixel (alpha last), `width` pixels a row; none when no pixel there is.
std::optional<Part> drawn(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, Part within);

}  // namespace quillora_capture::wayland

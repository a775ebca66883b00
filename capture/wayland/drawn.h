#pragma once
// The part of a window's picture the window drew. A desktop shares a window with the room its
// client-drawn shadow takes round it, transparent but for the shadow; the encoder keeps no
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

// The smallest rectangle of `within` holding every pixel of a picture of 4 bytes a pixel (alpha
// last), `width` pixels a row, that the window drew: a fully opaque one, or a see-through one
// with a colour. A shadow is black, however see-through, so its border round the window is left
// out; a see-through part of the window itself is kept. None when no pixel there is drawn.
std::optional<Part> drawn(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, Part within);

}  // namespace quillora_capture::wayland

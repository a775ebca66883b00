#pragma once
// A window's picture in a take whose size the encoder fixed at its start: the window may since
// have been maximised or made smaller, and each frame shows it whole all the same.
#include <cstdint>
#include <vector>

#include "capture/wayland/drawn.h"

namespace quillora_capture::wayland {

// Draws `part` of a picture of 4 bytes a pixel (`width` × `height`) into `into`, a picture of the
// same kind `out_width` × `out_height` pixels: centred, made smaller to fit where it is larger
// (each pixel the mean of those it covers), never larger; the rest is black, so nothing of an
// earlier frame stays. Answers where it went; nothing is drawn but the black when `part` lies
// outside the picture.
Part place(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, Part part, std::vector<uint8_t>& into,
           uint32_t out_width, uint32_t out_height);

}  // namespace quillora_capture::wayland

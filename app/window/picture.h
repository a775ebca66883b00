#pragma once
// Pictures of the window and the tray icon: decoding the embedded PNGs, scaling them with a
// Lanczos filter, and writing one back as PNG for a panel that reads icons from files.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillora::picture {

// 8-bit RGBA, straight alpha, rows top to bottom.
struct Rgba {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Rgba&) const = default;
};

base::Result<Rgba> decode_png(std::span<const uint8_t> png);
base::Result<std::vector<uint8_t>> encode_png(const Rgba& picture);

// Scaled to exactly width × height with a Lanczos filter of radius 3, widened by the scale
// factor when shrinking; each channel rounded and clamped to 0…255 after both passes.
Rgba resize_lanczos3(const Rgba& picture, uint32_t width, uint32_t height);

// The same picture with a light edge one pixel wide around what it draws, so a dark glyph
// stays visible on a dark panel.
Rgba with_light_edge(const Rgba& glyph);

}  // namespace quillora::picture

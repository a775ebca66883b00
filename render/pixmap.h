#pragma once
// Pixel maps: RGBA, 8 bits a channel, premultiplied alpha, rows top to bottom without gaps.
#include <cstdint>
#include <span>
#include <vector>

namespace quillora_render {

struct Pixmap {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width · height · 4 bytes
};

// Someone else's pixels seen as a pixel map, such as the decoder's frame buffer.
struct PixmapView {
    std::span<const uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

inline PixmapView view(const Pixmap& p) { return {p.rgba, p.width, p.height}; }

// True when the bytes are exactly width · height · 4.
inline bool whole(std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
    return rgba.size() / 4 == uint64_t{width} * height && rgba.size() % 4 == 0;
}

// A channel value rounded halves away from zero and limited to 0..255, in a form the compiler
// turns into vector instructions. For finite values of byte size, such as blends of bytes; a
// comparison that guarded against anything else would keep the loop scalar.
inline uint8_t round_to_byte(float v) {
    int32_t r = static_cast<int32_t>(v);
    r += (v - static_cast<float>(r)) >= 0.5f;
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

}  // namespace quillora_render

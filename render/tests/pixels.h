#pragma once
// Small pixel maps for the compositor's and the hidden areas' tests.
#include <array>
#include <cstdint>
#include <vector>

#include "render/pixmap.h"

namespace quillora_render::pixels {

using Px = std::array<int, 4>;  // red, green, blue, alpha

inline Pixmap filled(uint32_t w, uint32_t h, Px c) {
    Pixmap p{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        for (int ch = 0; ch < 4; ++ch) p.rgba[i + ch] = uint8_t(c[ch]);
    return p;
}

// Deterministic noise in every byte, alpha included.
inline Pixmap noisy(uint32_t w, uint32_t h) {
    Pixmap p{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
    uint32_t s = 12345;
    for (auto& b : p.rgba) {
        s = s * 1103515245u + 12345u;
        b = uint8_t(s >> 24);
    }
    return p;
}

inline Px at(const Pixmap& p, uint32_t x, uint32_t y) {
    const uint8_t* q = p.rgba.data() + (size_t(y) * p.width + x) * 4;
    return {q[0], q[1], q[2], q[3]};
}

inline void put(Pixmap& p, uint32_t x, uint32_t y, Px c) {
    uint8_t* q = p.rgba.data() + (size_t(y) * p.width + x) * 4;
    for (int ch = 0; ch < 4; ++ch) q[ch] = uint8_t(c[ch]);
}

}  // namespace quillora_render::pixels

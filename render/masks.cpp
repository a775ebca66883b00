#include "render/masks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers.h"
#include "render/pixmap.h"

namespace quillora_render::masks {
namespace {

// The blur's loops compiled twice, picked by the processor at run time.
#if defined(__x86_64__) && defined(__GNUC__)
#define DISPATCHED __attribute__((target_clones("avx2", "default")))
#else
#define DISPATCHED
#endif

using quillora_core::mask::Cover;
using quillora_core::mask::Mask;

// Reaches from 0.2 s before an area's start to 0.2 s after its end.
constexpr double active_margin = 0.2;

struct Box {
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
};

// floor(v) − 1 within 0..limit. Saturating, so a hand-edited 1e30 or NaN is only a big or no area.
uint32_t low_edge(float v, uint32_t limit) {
    int64_t f = std::max<int64_t>(base::num::saturate<int64_t>(std::floor(v)), 0);
    return static_cast<uint32_t>(std::clamp<int64_t>(f - 1, 0, limit));
}

// ceil(v) + 1, at most limit.
uint32_t high_edge(float v, uint32_t limit) {
    int64_t c = std::clamp<int64_t>(base::num::saturate<int64_t>(std::ceil(v)), 0, limit);
    return static_cast<uint32_t>(std::min<int64_t>(c + 1, limit));
}

// One pixel larger than the area on every side, clamped to the frame.
Box box_of(const Mask& m, uint32_t width, uint32_t height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    return {low_edge(m.x * w, width), low_edge(m.y * h, height), high_edge((m.x + m.w) * w, width),
            high_edge((m.y + m.h) * h, height)};
}

void paint_solid(uint8_t* frame, uint32_t width, Box b) {
    const uint8_t dark[4] = {24, 24, 27, 255};
    for (uint32_t y = b.y0; y < b.y1; ++y) {
        uint8_t* p = frame + (size_t{y} * width + b.x0) * 4;
        for (uint32_t x = b.x0; x < b.x1; ++x, p += 4) std::memcpy(p, dark, 4);
    }
}

// Where a pixel lies between cell centres along one axis.
struct Place {
    uint32_t cell = 0, next = 0;
    float t = 0;
};

std::vector<Place> places(uint32_t pixels, uint32_t c, uint32_t cells) {
    std::vector<Place> out(pixels);
    const float last = static_cast<float>(cells - 1);
    for (uint32_t i = 0; i < pixels; ++i) {
        float f = base::num::clamp((static_cast<float>(i) + 0.5f) / static_cast<float>(c) - 0.5f, 0.0f, last);
        uint32_t cell = static_cast<uint32_t>(std::floor(f));
        out[i] = {cell, std::min(cell + 1, cells - 1), f - static_cast<float>(cell)};
    }
    return out;
}

// A smooth pixelation: cells of about a 24th of the frame's height, averaged, then blended
// bilinearly between cell centres. The wider clone has no fused multiply-add, so its floats round
// exactly as the plain ones do.
DISPATCHED void paint_blur(uint8_t* frame, uint32_t width, uint32_t height, Box b) {
    const uint32_t c = std::max<uint32_t>(height / 24, 8);
    const uint32_t bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    const uint32_t cols = (bw + c - 1) / c, rows = (bh + c - 1) / c;

    // Sums of red, green, blue and the pixel count of each cell.
    std::vector<uint64_t> sums(size_t{cols} * rows * 4, 0);
    for (uint32_t y = 0; y < bh; ++y) {
        const uint8_t* line = frame + (size_t{b.y0 + y} * width + b.x0) * 4;
        uint64_t* cell = sums.data() + size_t{y / c} * cols * 4;
        for (uint32_t k = 0; k < cols; ++k, cell += 4) {
            const uint32_t from = k * c, to = std::min(from + c, bw);
            // Three totals kept in registers; one cell row of bytes stays far below 2^32.
            uint32_t r = 0, g = 0, bl = 0;
            for (const uint8_t *p = line + size_t{from} * 4, *end = line + size_t{to} * 4; p < end; p += 4) {
                r += p[0];
                g += p[1];
                bl += p[2];
            }
            cell[0] += r;
            cell[1] += g;
            cell[2] += bl;
            cell[3] += to - from;
        }
    }
    std::vector<float> colors(size_t{cols} * rows * 3);
    for (size_t i = 0; i < size_t{cols} * rows; ++i) {
        const float count = static_cast<float>(std::max<uint64_t>(sums[i * 4 + 3], 1));
        for (int ch = 0; ch < 3; ++ch) colors[i * 3 + ch] = static_cast<float>(sums[i * 4 + ch]) / count;
    }

    // Each row of cells blended along x once; a pixel row then only mixes two of these.
    const std::vector<Place> across = places(bw, c, cols), down = places(bh, c, rows);
    const size_t stride = size_t{bw} * 4;
    std::vector<float> blended(stride * rows);
    for (uint32_t k = 0; k < rows; ++k) {
        const float* row = colors.data() + size_t{k} * cols * 3;
        float* out = blended.data() + k * stride;
        for (uint32_t i = 0; i < bw; ++i) {
            const Place p = across[i];
            for (int ch = 0; ch < 3; ++ch)
                out[i * 4 + ch] = (1 - p.t) * row[p.cell * 3 + ch] + p.t * row[p.next * 3 + ch];
            out[i * 4 + 3] = 255;
        }
    }
    for (uint32_t j = 0; j < bh; ++j) {
        const Place p = down[j];
        const float* upper = blended.data() + p.cell * stride;
        const float* lower = blended.data() + p.next * stride;
        const float ku = 1 - p.t, kl = p.t;
        uint8_t* line = frame + (size_t{b.y0 + j} * width + b.x0) * 4;
        for (size_t k = 0; k < stride; ++k) line[k] = round_to_byte(ku * upper[k] + kl * lower[k]);
    }
}

}  // namespace

base::Result<void> paint(std::span<uint8_t> frame, uint32_t width, uint32_t height, const std::vector<Mask>& areas,
                         double t) {
    auto active = [t](const Mask& m) { return m.start - active_margin <= t && t <= m.end + active_margin; };
    if (std::none_of(areas.begin(), areas.end(), active)) return {};
    if (!whole(frame, width, height))
        return base::fail("The frame's bytes don't match its size, so its hidden areas can't be painted");
    for (const Mask& m : areas) {
        if (!active(m)) continue;
        const Box b = box_of(m, width, height);
        if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
        if (m.cover == Cover::Solid)
            paint_solid(frame.data(), width, b);
        else
            paint_blur(frame.data(), width, height, b);
    }
    return {};
}

}  // namespace quillora_render::masks

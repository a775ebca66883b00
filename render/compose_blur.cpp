#include "render/compose_blur.h"

#include <algorithm>
#include <vector>

namespace quillora_render::compose {
namespace {

// Position q of a line of length len with its end values extending beyond it.
inline int64_t edge(int64_t q, int64_t len) { return std::clamp<int64_t>(q, 0, len - 1); }

void horizontal(const float* from, float* to, int64_t w, int64_t h, int64_t n) {
    const float size = static_cast<float>(2 * n + 1);
    for (int64_t y = 0; y < h; ++y) {
        const float* line = from + y * w;
        float* out = to + y * w;
        float sum = 0.0f;
        for (int64_t q = -n; q <= n; ++q) sum += line[edge(q, w)];
        for (int64_t p = 0; p < w; ++p) {
            out[p] = sum / size;
            sum += line[edge(p + n + 1, w)];
            sum -= line[edge(p - n, w)];
        }
    }
}

// Columns side by side, one running sum each, so the rows are read in memory order; every
// column sees the same additions in the same order as a line on its own.
void vertical(const float* from, float* to, int64_t w, int64_t h, int64_t n) {
    const float size = static_cast<float>(2 * n + 1);
    std::vector<float> sums(static_cast<size_t>(w), 0.0f);
    float* s = sums.data();
    for (int64_t q = -n; q <= n; ++q) {
        const float* row = from + edge(q, h) * w;
        for (int64_t x = 0; x < w; ++x) s[x] += row[x];
    }
    for (int64_t p = 0; p < h; ++p) {
        float* out = to + p * w;
        const float* gain = from + edge(p + n + 1, h) * w;
        const float* lose = from + edge(p - n, h) * w;
        for (int64_t x = 0; x < w; ++x) {
            out[x] = s[x] / size;
            s[x] += gain[x];
            s[x] -= lose[x];
        }
    }
}

}  // namespace

void box_pass(std::span<const float> from, std::span<float> to, uint32_t width, uint32_t height, uint32_t n,
              Direction direction) {
    const uint64_t count = uint64_t{width} * height;
    if (count == 0 || from.size() < count || to.size() < count) return;
    if (direction == Direction::Horizontal)
        horizontal(from.data(), to.data(), width, height, n);
    else
        vertical(from.data(), to.data(), width, height, n);
}

}  // namespace quillora_render::compose

#include "render/compose_blur.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillora_render::compose {
namespace {

// Position q of a line of length len with its end values extending beyond it.
inline int64_t edge(int64_t q, int64_t len) { return std::clamp<int64_t>(q, 0, len - 1); }

void blur_line(const float* line, float* out, int64_t len, int64_t n) {
    const float size = static_cast<float>(2 * n + 1);
    float sum = 0.0f;
    for (int64_t q = -n; q <= n; ++q) sum += line[edge(q, len)];
    for (int64_t p = 0; p < len; ++p) {
        out[p] = sum / size;
        sum += line[edge(p + n + 1, len)];
        sum -= line[edge(p - n, len)];
    }
}

// `cols` columns side by side, one running sum each, so rows are read in memory order; every
// column sees the same additions in the same order as a line on its own.
void blur_columns(const float* from, int64_t from_stride, float* to, int64_t to_stride, int64_t cols, int64_t h,
                  int64_t n, float* sums) {
    const float size = static_cast<float>(2 * n + 1);
    std::fill(sums, sums + cols, 0.0f);
    for (int64_t q = -n; q <= n; ++q) {
        const float* row = from + edge(q, h) * from_stride;
        for (int64_t x = 0; x < cols; ++x) sums[x] += row[x];
    }
    for (int64_t p = 0; p < h; ++p) {
        float* out = to + p * to_stride;
        const float* gain = from + edge(p + n + 1, h) * from_stride;
        const float* lose = from + edge(p - n, h) * from_stride;
        for (int64_t x = 0; x < cols; ++x) {
            out[x] = sums[x] / size;
            sums[x] += gain[x];
            sums[x] -= lose[x];
        }
    }
}

// Columns a strip at a time when blurring in place: the strip's old values are copied aside
// first, which costs far less memory than a second field.
constexpr int64_t strip = 64;

void horizontal(const float* from, float* to, int64_t w, int64_t h, int64_t n) {
    std::vector<float> copy(from == to ? static_cast<size_t>(w) : 0);
    for (int64_t y = 0; y < h; ++y) {
        const float* line = from + y * w;
        if (from == to) line = static_cast<const float*>(std::memcpy(copy.data(), line, sizeof(float) * w));
        blur_line(line, to + y * w, w, n);
    }
}

void vertical(const float* from, float* to, int64_t w, int64_t h, int64_t n) {
    std::vector<float> sums(static_cast<size_t>(std::min(w, from == to ? strip : w)));
    if (from != to) return blur_columns(from, w, to, w, w, h, n, sums.data());
    std::vector<float> copy(static_cast<size_t>(strip * h));
    for (int64_t x0 = 0; x0 < w; x0 += strip) {
        const int64_t cols = std::min(strip, w - x0);
        for (int64_t y = 0; y < h; ++y) std::memcpy(copy.data() + y * cols, from + y * w + x0, sizeof(float) * cols);
        blur_columns(copy.data(), cols, to + x0, w, cols, h, n, sums.data());
    }
}

}  // namespace

void box_pass(std::span<const float> from, std::span<float> to, uint32_t width, uint32_t height, uint32_t n,
              Direction direction) {
    const uint64_t count = uint64_t{width} * height;
    if (count == 0 || from.size() < count || to.size() < count) return;
    // Overlapping fields other than the very same one can't be blurred correctly.
    if (from.data() != to.data() && from.data() < to.data() + count && to.data() < from.data() + count) return;
    if (direction == Direction::Horizontal)
        horizontal(from.data(), to.data(), width, height, n);
    else
        vertical(from.data(), to.data(), width, height, n);
}

}  // namespace quillora_render::compose

/*
 * Shrinks or copies a rectangle of one picture into the middle of another of fixed size, over
 * black. place blackens the whole output, cuts the rectangle to what lies in the source and picks
 * one scale for both axes. It then copies the rows as they are, or averages pixels over the blocks
 * that spans lays out for each axis.
 */
#include "capture/wayland/placed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillora_capture::wayland {

namespace {

// The source span [from, to) each of `count` output cells covers of `length` source cells
// starting at `start`; never empty.
std::vector<std::pair<uint32_t, uint32_t>> spans(uint32_t start, uint32_t length, uint32_t count) {
    std::vector<std::pair<uint32_t, uint32_t>> out(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t from = uint32_t(uint64_t(i) * length / count);
        // Neighbouring spans share their edge, so they leave no gap: 5 cells in 2 give [0, 2) and
        // [2, 5). place never asks for more spans than cells, so they don't overlap either.
        const uint32_t to = std::max(from + 1, uint32_t(uint64_t(i + 1) * length / count));
        out[i] = {start + from, start + std::min(to, length)};
    }
    return out;
}

}  // namespace

Part place(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, Part part, std::vector<uint8_t>& into,
           uint32_t out_width, uint32_t out_height) {
    const size_t out_row = size_t(out_width) * 4;
    into.resize(out_row * out_height);
    // Done before the checks below, so an early return still leaves a black picture. The output
    // must not be the source vector, which this would wipe.
    for (size_t i = 0; i < into.size(); i += 4) {
        into[i] = into[i + 1] = into[i + 2] = 0;
        into[i + 3] = 255;
    }
    // Only what lies in the picture.
    const int64_t x0 = std::max(part.x, 0), y0 = std::max(part.y, 0);
    const int64_t x1 = std::min<int64_t>(int64_t(part.x) + part.width, width);
    const int64_t y1 = std::min<int64_t>(int64_t(part.y) + part.height, height);
    if (x1 <= x0 || y1 <= y0 || out_width == 0 || out_height == 0 || pixels.size() < size_t(width) * height * 4)
        return {};
    const uint32_t w = uint32_t(x1 - x0), h = uint32_t(y1 - y0);
    // The 1.0 keeps a small picture at its size. 3000 × 1000 into 1920 × 1080 gives 0.64, so 1920
    // × 640 with 220 black rows above.
    const double fit = std::min({1.0, double(out_width) / w, double(out_height) / h});
    // A part of 10000 × 1 shrunk to 100 wide would round to no height at all; the lower bound
    // keeps one row.
    const uint32_t to_w = std::clamp<uint32_t>(uint32_t(std::lround(w * fit)), 1, out_width);
    const uint32_t to_h = std::clamp<uint32_t>(uint32_t(std::lround(h * fit)), 1, out_height);
    const uint32_t left = (out_width - to_w) / 2, top = (out_height - to_h) / 2;
    const size_t row = size_t(width) * 4;
    if (to_w == w && to_h == h) {
        for (uint32_t r = 0; r < h; ++r)
            std::memcpy(into.data() + (top + r) * out_row + size_t(left) * 4, pixels.data() + (y0 + r) * row + x0 * 4,
                        size_t(w) * 4);
        return {int(left), int(top), to_w, to_h};
    }
    // Made smaller, never larger: the spans of the output's columns tile the part's, so each
    // pixel of a row adds to the one column it falls in.
    const auto columns = spans(uint32_t(x0), w, to_w), rows = spans(uint32_t(y0), h, to_h);
    std::vector<uint32_t> column_of(w);
    for (uint32_t c = 0; c < to_w; ++c)
        for (uint32_t x = columns[c].first; x < columns[c].second; ++x) column_of[x - uint32_t(x0)] = c;
    std::vector<uint32_t> sums(size_t(to_w) * 4);
    for (uint32_t r = 0; r < to_h; ++r) {
        std::fill(sums.begin(), sums.end(), 0);
        const auto [from_y, to_y] = rows[r];
        for (uint32_t y = from_y; y < to_y; ++y) {
            const uint8_t* line = pixels.data() + y * row + size_t(x0) * 4;
            for (uint32_t x = 0; x < w; ++x) {
                uint32_t* sum = sums.data() + size_t(column_of[x]) * 4;
                const uint8_t* p = line + size_t(x) * 4;
                sum[0] += p[0];
                sum[1] += p[1];
                sum[2] += p[2];
                sum[3] += p[3];
            }
        }
        uint8_t* out = into.data() + (top + r) * out_row + size_t(left) * 4;
        for (uint32_t c = 0; c < to_w; ++c) {
            const uint32_t n = (to_y - from_y) * (columns[c].second - columns[c].first);
            // Half of n is added to round to the nearest: a sum of 10 over 4 pixels gives 3, where
            // plain division gives 2.
            for (int k = 0; k < 4; ++k) out[c * 4 + k] = uint8_t((sums[c * 4 + k] + n / 2) / n);
        }
    }
    return {int(left), int(top), to_w, to_h};
}

}  // namespace quillora_capture::wayland

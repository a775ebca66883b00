/*
 * Reads a recording's colour tag out of ffmpeg's listing and, with the coefficients it stands for,
 * turns planar 4:2:0 frames into RGBA. YuvMatrix links the two steps. Floating point serves only
 * to derive five fixed-point factors per frame, and the pixel loops are integer. Each even row
 * computes chroma terms that the odd row below it uses again, so the rows must run in order.
 */
#include "export/pump/decode_yuv.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>
#include <cmath>
#include <string>

#include "export/pump/dispatch.h"
#include "export/pump/encode_yuv.h"

namespace quillora_export {

namespace byte_order {
// R, G, B, A in memory order whatever the machine's byte order.
inline uint32_t pack(uint32_t r, uint32_t g, uint32_t b) {
    if constexpr (std::endian::native == std::endian::little) return r | g << 8 | b << 16 | 0xff000000u;
    else return r << 24 | g << 16 | b << 8 | 0xffu;
}
}  // namespace byte_order

YuvMatrix matrix_of(std::string_view listing) {
    YuvMatrix m;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string_view::npos) end = listing.size();
        std::string_view line = listing.substr(at, end - at);
        at = end + 1;
        if (line.find("Stream #") == std::string_view::npos || line.find("Video:") == std::string_view::npos) continue;
        // The search starts at the first ", " after "Video:", which steps over parentheses in the
        // codec name: in "h264 (High), yuv420p(tv, bt709)" it finds the one after yuv420p. A
        // failed find hands npos to the next, which then fails too and leaves the tags empty.
        const size_t open = line.find('(', line.find(", ", line.find("Video:")));
        const size_t close = line.find(')', open);
        const std::string_view tags = open == std::string_view::npos || close == std::string_view::npos
                                          ? std::string_view{}
                                          : line.substr(open + 1, close - open - 1);
        // "tv, bt709" or "tv, bt470bg/bt709/bt709": the range, then the matrix before any "/".
        std::string_view rest = tags;
        const auto next = [&] {
            size_t comma = rest.find(", ");
            std::string_view word = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 2);
            return word;
        };
        std::string_view word = next();
        // The range is optional; without it the first word already names the matrix.
        if (word == "pc" || word == "tv") {
            m.full_range = word == "pc";
            word = next();
        }
        const std::string_view matrix = word.substr(0, word.find('/'));
        // A name outside this chain, such as bt470bg, or an empty one keeps the BT.601 defaults.
        if (matrix == "bt709") m.kr = 0.2126f, m.kb = 0.0722f;
        else if (matrix.starts_with("bt2020")) m.kr = 0.2627f, m.kb = 0.0593f;
        else if (matrix == "smpte240m") m.kr = 0.212f, m.kb = 0.087f;
        else if (matrix == "fcc") m.kr = 0.30f, m.kb = 0.11f;
        // The first video line decides, tagged or not.
        break;
    }
    return m;
}

DISPATCHED void yuv420p_to_rgba(std::span<const uint8_t> yuv, uint32_t width, uint32_t height,
                                const YuvMatrix& m, std::span<uint8_t> rgba) {
    const size_t w = width, h = height;
    // A buffer that is too short leaves `rgba` untouched, and the caller gets no sign of it.
    if (yuv.size() < yuv420p_bytes(width, height) || rgba.size() < w * h * 4) return;
    const float kg = 1 - m.kr - m.kb;
    const float ys = m.full_range ? 1 : 255.0f / 219, cs = m.full_range ? 1 : 255.0f / 224;
    const int32_t y0 = m.full_range ? 0 : 16;
    // In 1/65536.
    const auto fixed = [](float v) { return static_cast<int32_t>(std::lround(v * 65536)); };
    // In the limited range cy is 255 / 219 · 65536 = 76309, so luma 235 gives 219 · 76309, which
    // the rounded shift brings to 255.
    const int32_t cy = fixed(ys), rv = fixed(2 * (1 - m.kr) * cs), bu = fixed(2 * (1 - m.kb) * cs);
    const int32_t gu = fixed(2 * m.kb * (1 - m.kb) / kg * cs), gv = fixed(2 * m.kr * (1 - m.kr) / kg * cs);
    const uint8_t* y_plane = yuv.data();
    const uint8_t* u_plane = y_plane + w * h;
    const uint8_t* v_plane = u_plane + (w / 2) * (h / 2);
    // Per row: the chroma terms widened to every pixel, then one flat loop writing whole pixels,
    // both shapes the vectoriser takes.
    std::vector<int32_t> red(w), green(w), blue(w);
    for (size_t row = 0; row < h; ++row) {
        if (row % 2 == 0) {
            const uint8_t* u = u_plane + (row / 2) * (w / 2);
            const uint8_t* v = v_plane + (row / 2) * (w / 2);
            for (size_t x = 0; x < w / 2; ++x) {
                const int32_t cu = u[x] - 128, cv = v[x] - 128;
                // Half of 65536 goes in here, once per chroma sample, so that the shift by 16
                // below rounds to nearest instead of down.
                red[2 * x] = red[2 * x + 1] = rv * cv + (1 << 15);
                green[2 * x] = green[2 * x + 1] = (1 << 15) - gu * cu - gv * cv;
                blue[2 * x] = blue[2 * x + 1] = bu * cu + (1 << 15);
            }
        }
        const uint8_t* y = y_plane + row * w;
        uint8_t* out = rgba.data() + row * w * 4;
        for (size_t x = 0; x < w; ++x) {
            const int32_t l = (y[x] - y0) * cy;
            // Luma under 16 or strong chroma can land outside 0 to 255; unclamped, the excess bits
            // would spill into the neighbouring channels in pack().
            const uint32_t r = static_cast<uint32_t>(std::min(std::max((l + red[x]) >> 16, 0), 255));
            const uint32_t g = static_cast<uint32_t>(std::min(std::max((l + green[x]) >> 16, 0), 255));
            const uint32_t b = static_cast<uint32_t>(std::min(std::max((l + blue[x]) >> 16, 0), 255));
            const uint32_t px = byte_order::pack(r, g, b);
            std::memcpy(out + 4 * x, &px, 4);
        }
    }
}

}  // namespace quillora_export

#include "export/pump/encode_yuv.h"

#include <bit>
#include <cstring>

#include "export/pump/dispatch.h"

namespace quillora_export {

namespace {

// BT.709 scaled to 219 luma and 224 chroma steps, in 1/65536; each chroma row sums to zero so
// greys stay exactly neutral.
constexpr int32_t yr = 11966, yg = 40254, yb = 4064;
constexpr int32_t ur = -6598, ug = -22186, ub = 28784;
constexpr int32_t vr = 28784, vg = -26148, vb = -2636;

inline uint8_t luma(int32_t r, int32_t g, int32_t b) {
    return static_cast<uint8_t>((yr * r + yg * g + yb * b + (16 << 16) + (1 << 15)) >> 16);
}

// The pixel at `p` as one word with red in its low byte, so the loops load whole pixels, a shape
// the vectoriser takes.
inline uint32_t pixel(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline int32_t red(uint32_t v) { return int32_t(v & 0xff); }
inline int32_t green(uint32_t v) { return int32_t(v >> 8 & 0xff); }
inline int32_t blue(uint32_t v) { return int32_t(v >> 16 & 0xff); }

}  // namespace

DISPATCHED void rgba_to_yuv420p(std::span<const uint8_t> rgba, uint32_t width, uint32_t height,
                                std::span<uint8_t> out) {
    const size_t w = width, h = height;
    if (rgba.size() < w * h * 4 || out.size() < yuv420p_bytes(width, height)) return;
    uint8_t* y_plane = out.data();
    uint8_t* u_plane = y_plane + w * h;
    uint8_t* v_plane = u_plane + (w / 2) * (h / 2);
    const uint8_t* px = rgba.data();
    for (size_t row = 0; row < h; ++row) {
        const uint8_t* p = px + row * w * 4;
        uint8_t* y = y_plane + row * w;
        for (size_t x = 0; x < w; ++x) {
            const uint32_t v = pixel(p + 4 * x);
            y[x] = luma(red(v), green(v), blue(v));
        }
    }
    for (size_t row = 0; row < h / 2; ++row) {
        const uint8_t* a = px + (2 * row) * w * 4;
        const uint8_t* b = a + w * 4;
        uint8_t* u = u_plane + row * (w / 2);
        uint8_t* v = v_plane + row * (w / 2);
        for (size_t x = 0; x < w / 2; ++x) {
            const uint32_t p0 = pixel(a + 8 * x), p1 = pixel(a + 8 * x + 4), p2 = pixel(b + 8 * x),
                           p3 = pixel(b + 8 * x + 4);
            const int32_t r = red(p0) + red(p1) + red(p2) + red(p3);
            const int32_t g = green(p0) + green(p1) + green(p2) + green(p3);
            const int32_t bl = blue(p0) + blue(p1) + blue(p2) + blue(p3);
            // Sums of four pixels: a shift by 18 divides by 65536 and by 4.
            u[x] = static_cast<uint8_t>((ur * r + ug * g + ub * bl + (128 << 18) + (1 << 17)) >> 18);
            v[x] = static_cast<uint8_t>((vr * r + vg * g + vb * bl + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

}  // namespace quillora_export

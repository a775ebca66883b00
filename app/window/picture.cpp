/*
 * Reads and writes PNG in memory, resizes pictures and draws a light edge around glyphs. The
 * functions share `Rgba`: four bytes a pixel, rows packed without gaps. Decoding and encoding
 * check their input and return errors, while the resize and the edge rely on `pixels` holding
 * width × height × 4 bytes.
 */
#include "app/window/picture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

// The decoder's implementation is compiled once for the whole program, in the compositor.
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace quillora::picture {

namespace {

// Caps a decoded picture at 8192 × 8192 × 4 bytes, which is 256 MiB.
constexpr uint32_t largest_side = 8192;

// The product sinc(x) · sinc(x / 3). Zero is handled apart, where the formula would divide 0 by 0,
// and from 3 on the weight is nothing.
double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output position along one axis: the first source index and the normalised weights.
struct Taps {
    std::vector<uint32_t> first;
    std::vector<std::vector<double>> weights;
};

// When shrinking, the kernel widens by the ratio so that source pixels between the output
// positions still count; when enlarging it keeps its width of 3. From 8 to 4, the ratio is 2 and
// the support 6: output 0 has its centre at 1 and takes sources 0 to 6.
Taps taps(uint32_t from, uint32_t to) {
    Taps t;
    double ratio = static_cast<double>(from) / to;
    double stretch = std::max(ratio, 1.0);
    double support = 3.0 * stretch;
    for (uint32_t i = 0; i < to; ++i) {
        double centre = (i + 0.5) * ratio;
        int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
        int64_t hi = std::min<int64_t>(from, static_cast<int64_t>(std::ceil(centre + support)));
        std::vector<double> w;
        double sum = 0;
        for (int64_t j = lo; j < hi; ++j) {
            double v = lanczos3((j + 0.5 - centre) / stretch);
            w.push_back(v);
            sum += v;
        }
        // At the borders part of the kernel is cut off; dividing by the sum keeps a flat colour
        // flat there.
        if (sum != 0)
            for (auto& v : w) v /= sum;
        t.first.push_back(static_cast<uint32_t>(lo));
        t.weights.push_back(std::move(w));
    }
    return t;
}

// The kernel has negative weights, so sums can leave the byte range near sharp edges: -3.2 becomes
// 0 and 258.7 becomes 255.
uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    auto* bytes = static_cast<uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

base::Result<Rgba> decode_png(std::span<const uint8_t> png) {
    // The decoder takes the length as an int, so a longer input is refused before the cast.
    if (png.empty() || png.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return base::fail("The picture can't be read.");
    auto data = reinterpret_cast<const stbi_uc*>(png.data());
    int length = static_cast<int>(png.size());
    int w = 0, h = 0, channels = 0;
    // Only the header is read here, so an oversized picture is refused before memory for its
    // pixels is taken.
    if (!stbi_info_from_memory(data, length, &w, &h, &channels) || w <= 0 || h <= 0)
        return base::fail("The picture can't be read.");
    if (static_cast<uint32_t>(w) > largest_side || static_cast<uint32_t>(h) > largest_side)
        return base::fail("The picture is too large.");
    // Four channels are asked for whatever the file has, which the copy below counts on. The
    // pointer frees the decoder's memory on each return.
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(stbi_load_from_memory(data, length, &w, &h, &channels, 4),
                                                      stbi_image_free);
    if (!decoded) return base::fail("The picture can't be read.");
    Rgba out{static_cast<uint32_t>(w), static_cast<uint32_t>(h), {}};
    out.pixels.assign(decoded.get(), decoded.get() + size_t{out.width} * out.height * 4);
    return out;
}

base::Result<std::vector<uint8_t>> encode_png(const Rgba& picture) {
    // The writer gets a bare pointer and reads width × height × 4 bytes, so the buffer must match
    // exactly.
    if (picture.width == 0 || picture.height == 0 || picture.pixels.size() != size_t{picture.width} * picture.height * 4)
        return base::fail("The picture is empty.");
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(append, &out, static_cast<int>(picture.width), static_cast<int>(picture.height), 4,
                                picture.pixels.data(), static_cast<int>(picture.width * 4)))
        return base::fail("The picture can't be written.");
    return out;
}

Rgba resize_lanczos3(const Rgba& picture, uint32_t width, uint32_t height) {
    Rgba out{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    if (picture.width == 0 || picture.height == 0 || width == 0 || height == 0) return out;
    // Rows first into a wide intermediate kept in full precision, then columns.
    Taps across = taps(picture.width, width);
    // New width by old height. Values outside 0 to 255 are kept here and clamped only after the
    // columns, so the first pass loses nothing.
    std::vector<double> mid(size_t{width} * picture.height * 4);
    for (uint32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = picture.pixels.data() + size_t{y} * picture.width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            const auto& w = across.weights[x];
            for (size_t k = 0; k < w.size(); ++k) {
                const uint8_t* p = row + size_t{across.first[x] + k} * 4;
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
            }
            for (int c = 0; c < 4; ++c) mid[(size_t{y} * width + x) * 4 + c] = acc[c];
        }
    }
    Taps down = taps(picture.height, height);
    for (uint32_t y = 0; y < height; ++y) {
        const auto& w = down.weights[y];
        for (uint32_t x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < w.size(); ++k) {
                const double* p = mid.data() + (size_t{down.first[y] + static_cast<uint32_t>(k)} * width + x) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
            }
            for (int c = 0; c < 4; ++c) out.pixels[(size_t{y} * width + x) * 4 + c] = to_byte(acc[c]);
        }
    }
    return out;
}

Rgba with_light_edge(const Rgba& glyph) {
    Rgba out = glyph;
    auto alpha = [&](int64_t x, int64_t y) -> uint8_t {
        // Signed coordinates let neighbours at -1 be asked for; outside the picture counts as
        // see-through. The result keeps the glyph's size, so a glyph touching the border has no
        // edge beyond it.
        if (x < 0 || y < 0 || x >= glyph.width || y >= glyph.height) return 0;
        return glyph.pixels[(size_t(y) * glyph.width + size_t(x)) * 4 + 3];
    };
    for (int64_t y = 0; y < glyph.height; ++y)
        for (int64_t x = 0; x < glyph.width; ++x) {
            // The highest alpha in the 3 × 3 block, read from `glyph` and not `out`, or the edge
            // would keep growing from pixels just written.
            uint8_t near = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) near = std::max(near, alpha(x + dx, y + dy));
            uint8_t own = alpha(x, y);
            if (near <= own) continue;
            // Under the glyph's own pixels the edge shows only where they are see-through.
            double a = own / 255.0, e = (near / 255.0) * 0.9;
            // White at up to 0.9 goes under the pixel. Black with alpha 51 beside an opaque pixel:
            // a 0.2, e 0.9, out_a 0.2 + 0.9 × 0.8 = 0.92, so alpha 235 and colour 183.6 / 0.92,
            // about 200.
            double out_a = a + e * (1 - a);
            size_t i = (size_t(y) * glyph.width + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c) {
                double v = out_a > 0 ? (glyph.pixels[i + c] * a + 255.0 * e * (1 - a)) / out_a : 255.0;
                out.pixels[i + c] = to_byte(v);
            }
            out.pixels[i + 3] = to_byte(out_a * 255.0);
        }
    return out;
}

}  // namespace quillora::picture

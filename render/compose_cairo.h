#pragma once
// Cairo as the compositor uses it: owned handles, and colours in this module's byte order.
//
// Every pixel map here is RGBA in memory. Cairo's ARGB32 is native-endian, so on a
// little-endian machine it reads those bytes as B, G, R, A: alpha sits in the same byte and
// Cairo's filters and blending treat the three colour channels alike. Pixel maps are therefore
// handed to Cairo as they are, and only the colours we choose swap red and blue; no frame is
// ever converted.
#include <bit>
#include <cairo.h>
#include <memory>

#include "render/color.h"

namespace quillora_render::compose {

static_assert(std::endian::native == std::endian::little, "RGBA bytes are read as Cairo's BGRA order");

struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PatternFree {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;
using Context = std::unique_ptr<cairo_t, ContextFree>;
using Pattern = std::unique_ptr<cairo_pattern_t, PatternFree>;

// Cairo's largest image side; bigger or empty surfaces come back in an error state.
inline constexpr uint32_t largest_surface_side = 32767;

inline void set_source(cairo_t* cr, Rgba c) { cairo_set_source_rgba(cr, c.b, c.g, c.r, c.a); }

inline void add_stop(cairo_pattern_t* p, double offset, Rgba c) {
    cairo_pattern_add_color_stop_rgba(p, offset, c.b, c.g, c.r, c.a);
}

// RGBA bytes, rows width · 4 apart, as a Cairo surface that reads and writes them in place.
inline Surface wrap_rgba(const uint8_t* rgba, uint32_t width, uint32_t height) {
    return Surface(cairo_image_surface_create_for_data(const_cast<uint8_t*>(rgba), CAIRO_FORMAT_ARGB32,
                                                       static_cast<int>(width), static_cast<int>(height),
                                                       static_cast<int>(width * 4)));
}

inline bool ok(cairo_surface_t* s) { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
inline bool ok(cairo_t* c) { return cairo_status(c) == CAIRO_STATUS_SUCCESS; }
inline bool ok(cairo_pattern_t* p) { return cairo_pattern_status(p) == CAIRO_STATUS_SUCCESS; }

}  // namespace quillora_render::compose

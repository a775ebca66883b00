#include "render/compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers.h"
#include "render/color.h"
#include "render/compose_blur.h"
#include "render/compose_cairo.h"
#include "render/compose_cursor.h"
#include "render/image.h"

namespace quillora_render::compose {
namespace {

using quillora_core::project::Background;

constexpr const char* no_recording_size = "The recording has no size";
constexpr const char* bad_video_size = "The video size is not one a frame can be drawn at";

// The cubic that best follows a quarter circle of radius 1.
constexpr float kappa = 0.5522848f;

void card_path(cairo_t* cr, Rect c, float r) {
    if (r == 0) {
        cairo_rectangle(cr, c.x, c.y, c.w, c.h);
        return;
    }
    const float k = kappa * r;
    const float x = c.x, y = c.y, w = c.w, h = c.h;
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x + w - r, y);
    cairo_curve_to(cr, x + w - r + k, y, x + w, y + r - k, x + w, y + r);
    cairo_line_to(cr, x + w, y + h - r);
    cairo_curve_to(cr, x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h);
    cairo_line_to(cr, x + r, y + h);
    cairo_curve_to(cr, x + r - k, y + h, x, y + h - r + k, x, y + h - r);
    cairo_line_to(cr, x, y + r);
    cairo_curve_to(cr, x, y + r - k, x + r - k, y, x + r, y);
    cairo_close_path(cr);
}

// An empty 8-bit mask of the output's size with the card filled into it.
base::Result<std::vector<uint8_t>> fill_mask(uint32_t width, uint32_t height, int stride, Rect card, float r) {
    std::vector<uint8_t> mask(size_t(stride) * height, 0);
    Surface surface(cairo_image_surface_create_for_data(mask.data(), CAIRO_FORMAT_A8, int(width), int(height), stride));
    Context cr(cairo_create(surface.get()));
    if (!ok(surface.get()) || !ok(cr.get())) return base::fail(bad_video_size);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    card_path(cr.get(), card, r);
    cairo_fill(cr.get());
    cairo_surface_flush(surface.get());
    if (!ok(cr.get())) return base::fail(bad_video_size);
    return mask;
}

// Half the size: at exactly half, each bilinear sample falls between four pixels, their mean.
Surface halve(cairo_surface_t* from, int w, int h) {
    Surface half(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w / 2, h / 2));
    Context cr(cairo_create(half.get()));
    cairo_scale(cr.get(), 0.5, 0.5);
    cairo_set_source_surface(cr.get(), from, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    cairo_surface_flush(half.get());
    return half;
}

// The picture scaled to cover the whole frame, centred; the overhang is cut off.
base::Result<void> paint_picture(cairo_t* cr, const Pixmap& picture, uint32_t width, uint32_t height) {
    const uint32_t pw = picture.width, ph = picture.height;
    // The same bound as for loading: a picture made some other way is held to it too.
    if (pw == 0 || ph == 0 || pw > largest_picture_side || ph > largest_picture_side || !whole(picture.rgba, pw, ph))
        return base::fail("The picture can't be drawn");
    Surface image = wrap_rgba(picture.rgba.data(), pw, ph);
    if (!ok(image.get())) return base::fail("The picture can't be drawn");
    const double scale = std::max(double(width) / pw, double(height) / ph);
    // Below three quarters Cairo's GOOD filter becomes a box convolution many times slower than
    // halving first; a picture pixel of the halved copy stands for `step` of the original.
    double step = 1;
    int w = int(pw), h = int(ph);
    while (scale * step < 0.75 && w >= 4 && h >= 4) {
        Surface half = halve(image.get(), w, h);
        if (!ok(half.get())) return base::fail("The picture can't be drawn");
        image = std::move(half);
        w /= 2;
        h /= 2;
        step *= 2;
    }
    cairo_save(cr);
    cairo_translate(cr, (width - pw * scale) / 2, (height - ph * scale) / 2);
    cairo_scale(cr, scale * step, scale * step);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // The picture fits the frame's edges exactly; sampling past them must not darken them.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    return {};
}

base::Result<void> paint_background(cairo_t* cr, const Background& background, uint32_t width, uint32_t height,
                                    const std::optional<Pixmap>& picture) {
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (auto* c = std::get_if<quillora_core::project::Color>(&background)) {
        set_source(cr, parse_color(c->color));
        cairo_paint(cr);
    } else if (auto* g = std::get_if<quillora_core::project::Gradient>(&background)) {
        Pattern gradient(cairo_pattern_create_linear(0, 0, 0, height));
        if (!ok(gradient.get())) return base::fail(bad_video_size);
        add_stop(gradient.get(), 0, parse_color(g->top));
        add_stop(gradient.get(), 1, parse_color(g->bottom));
        cairo_pattern_set_extend(gradient.get(), CAIRO_EXTEND_PAD);
        cairo_set_source(cr, gradient.get());
        cairo_paint(cr);
    } else {
        set_source(cr, parse_color("#18181b"));
        cairo_paint(cr);
        if (picture) TRY_VOID(paint_picture(cr, *picture, width, height));
    }
    if (!ok(cr)) return base::fail(bad_video_size);
    return {};
}

// The card's soft shadow darkened into the base: the card moved down, blurred by three box
// blurs, then every pixel's colour scaled by 1 − alpha · coverage.
base::Result<void> darken_shadow(std::vector<uint8_t>& base, uint32_t width, uint32_t height, int stride, Rect card,
                                 float r, Shadow shadow) {
    card.y += shadow.dy;
    auto mask = TRY(fill_mask(width, height, stride, card, r));
    const size_t count = size_t(width) * height;
    std::vector<float> a(count);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = mask.data() + size_t(y) * stride;
        float* out = a.data() + size_t(y) * width;
        for (uint32_t x = 0; x < width; ++x) out[x] = row[x] / 255.0f;
    }
    mask = {};
    // The geometry asks for a few hundred pixels at most; the cap only keeps a broken number
    // from running for ever.
    const float rounded = base::num::round_half_away(shadow.sigma);
    const uint32_t n = std::clamp<uint32_t>(base::num::saturate<uint32_t>(rounded), 1, 65536);
    // In place: a second frame-sized field would cost more than the passes' own copies.
    for (int pass = 0; pass < 3; ++pass) {
        box_pass(a, a, width, height, n, Direction::Horizontal);
        box_pass(a, a, width, height, n, Direction::Vertical);
    }
    // An opacity; anything else would take the colours out of byte range.
    const float alpha = std::isnan(shadow.alpha) ? 0.0f : std::clamp(shadow.alpha, 0.0f, 1.0f);
    uint8_t* p = base.data();
    for (size_t i = 0; i < count; ++i, p += 4) {
        if (a[i] == 0.0f) continue;  // a factor of exactly 1 changes nothing
        const float keep = 1 - alpha * a[i];
        for (int ch = 0; ch < 3; ++ch) p[ch] = round_to_byte(p[ch] * keep);
    }
    return {};
}

// True when a cursor or ring alpha can be used as it is.
bool usable(double alpha) { return alpha >= 0 && alpha <= 1; }

void draw_ring(cairo_t* cr, const Ring& ring) {
    const float radius = base::num::max(ring.radius, 0.5f);
    if (!std::isfinite(radius) || !std::isfinite(ring.x) || !std::isfinite(ring.y)) return;
    const double width = base::num::max(radius * 0.14f, 1.0f);
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4);
    cairo_new_path(cr);
    cairo_arc(cr, ring.x, ring.y, radius, 0, 2 * M_PI);
    const double dark = 0.35 * ring.opacity, light = 0.9 * ring.opacity;
    set_source(cr, {0, 0, 0, usable(dark) ? dark : 1});
    cairo_set_line_width(cr, width + 2);
    cairo_stroke_preserve(cr);
    set_source(cr, {1, 1, 1, usable(light) ? light : 1});
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void outline_path(cairo_t* cr) {
    cairo_new_path(cr);
    cairo_move_to(cr, cursor_outline[0].x, cursor_outline[0].y);
    for (size_t i = 1; i < cursor_outline.size(); ++i) cairo_line_to(cr, cursor_outline[i].x, cursor_outline[i].y);
    cairo_close_path(cr);
}

void draw_cursor(cairo_t* cr, const Cursor& cursor) {
    const double s = cursor.height / cursor_box_height;
    if (!(s > 0) || !std::isfinite(s) || !std::isfinite(cursor.x) || !std::isfinite(cursor.y)) return;
    const double o = base::num::clamp(double(cursor.opacity), 0.0, 1.0);
    cairo_save(cr);
    cairo_translate(cr, cursor.x, cursor.y);
    cairo_scale(cr, s, s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    outline_path(cr);
    set_source(cr, {0, 0, 0, usable(o) ? o : 1});
    cairo_fill_preserve(cr);
    // Widths are in user space, so after the scale the stroke grows with the cursor.
    cairo_set_line_width(cr, 1.6);
    cairo_set_miter_limit(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    set_source(cr, {1, 1, 1, usable(o) ? o : 1});
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The source seen through the viewport, filling the card and cut to its mask.
void draw_source(cairo_t* cr, const Compositor& c, const Frame& f, PixmapView source) {
    const uint32_t sw = source.width, sh = source.height;
    if (sw == 0 || sh == 0 || sw > largest_surface_side || sh > largest_surface_side ||
        !whole(source.rgba, sw, sh))
        return;
    const double sx = double(f.content.w) / (double(f.viewport.w) * sw);
    const double sy = double(f.content.h) / (double(f.viewport.h) * sh);
    const double tx = f.content.x - double(f.viewport.x) * sw * sx;
    const double ty = f.content.y - double(f.viewport.y) * sh * sy;
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(tx) ||
        !std::isfinite(ty))
        return;
    Surface image = wrap_rgba(source.rgba.data(), sw, sh);
    Surface mask(cairo_image_surface_create_for_data(const_cast<uint8_t*>(c.card_mask.data()), CAIRO_FORMAT_A8,
                                                     int(c.width), int(c.height), c.mask_stride));
    Pattern pattern(cairo_pattern_create_for_surface(image.get()));
    // Pattern space from output space: the inverse of scaling by (sx, sy), then moving by (tx, ty).
    cairo_matrix_t m;
    cairo_matrix_init(&m, 1 / sx, 0, 0, 1 / sy, -tx / sx, -ty / sy);
    cairo_pattern_set_matrix(pattern.get(), &m);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_BILINEAR);
    // Without it, samples at the recording's edge blend with transparency: a dark fringe.
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    cairo_save(cr);
    cairo_rectangle(cr, c.bounds.x0, c.bounds.y0, c.bounds.x1 - c.bounds.x0, c.bounds.y1 - c.bounds.y0);
    cairo_clip(cr);
    cairo_set_source(cr, pattern.get());
    cairo_mask_surface(cr, mask.get(), 0, 0);
    cairo_restore(cr);
}

}  // namespace

base::Result<Compositor> Compositor::with_image(const Scene& scene, uint32_t width, uint32_t height,
                                                const std::optional<Pixmap>& picture) {
    // A zero-sized output also gives a zero-sized card; the output is the cause to name.
    if (width == 0 || height == 0 || width > largest_surface_side || height > largest_surface_side)
        return base::fail(bad_video_size);
    if (scene.project.width == 0 || scene.project.height == 0) return base::fail(no_recording_size);
    const Frame f = scene.frame(width, height, 0);
    const Rect card = f.content;
    if (!(card.w > 0) || !(card.h > 0) || !std::isfinite(card.x) || !std::isfinite(card.y) ||
        !std::isfinite(card.w) || !std::isfinite(card.h))
        return base::fail(no_recording_size);
    const float r = std::isnan(f.radius) ? 0.0f : std::max(std::min({f.radius, card.w / 2, card.h / 2}), 0.0f);

    Compositor c;
    c.width = width;
    c.height = height;
    c.mask_stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, int(width));
    c.base.assign(size_t(width) * height * 4, 0);
    {
        Surface surface = wrap_rgba(c.base.data(), width, height);
        Context cr(cairo_create(surface.get()));
        if (!ok(surface.get()) || !ok(cr.get())) return base::fail(bad_video_size);
        TRY_VOID(paint_background(cr.get(), scene.project.style.background, width, height, picture));
        cairo_surface_flush(surface.get());
    }
    c.card_mask = TRY(fill_mask(width, height, c.mask_stride, card, r));
    const auto edge = [](float v, uint32_t limit) {
        return static_cast<int>(std::clamp<int64_t>(base::num::saturate<int64_t>(v), 0, limit));
    };
    c.bounds = {edge(std::floor(card.x), width), edge(std::floor(card.y), height),
                edge(std::ceil(card.x + card.w), width), edge(std::ceil(card.y + card.h), height)};
    if (f.shadow) TRY_VOID(darken_shadow(c.base, width, height, c.mask_stride, card, r, *f.shadow));

    {
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
        Context cr(cairo_create(surface.get()));
        outline_path(cr.get());
        cairo_path_t* path = cairo_copy_path(cr.get());
        const bool built = path && path->status == CAIRO_STATUS_SUCCESS && ok(cr.get());
        cairo_path_destroy(path);
        if (!built) return base::fail("The cursor could not be drawn");
    }
    return c;
}

void Compositor::draw(const Frame& frame, PixmapView source, Pixmap& out) const {
    out.width = width;
    out.height = height;
    out.rgba.resize(base.size());
    std::memcpy(out.rgba.data(), base.data(), base.size());

    Surface surface = wrap_rgba(out.rgba.data(), width, height);
    Context cr(cairo_create(surface.get()));
    if (!ok(surface.get()) || !ok(cr.get())) return;
    draw_source(cr.get(), *this, frame, source);
    // The ring first, so the cursor lies on top of it.
    if (frame.ring) draw_ring(cr.get(), *frame.ring);
    if (frame.cursor) draw_cursor(cr.get(), *frame.cursor);
    cairo_surface_flush(surface.get());
}

}  // namespace quillora_render::compose

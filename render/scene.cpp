/*
 * Computes what an output frame shows at a recording time and where. Scene::create prepares the
 * smoothed pointer path, the sorted clicks, the activity and the cuts' joints once. basis reads
 * these to find the camera, the cursor and the click ring as fractions, without knowing the output
 * size, and place scales them to a card in pixels. frame chains the two with card.
 */
#include "render/scene.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "core/camera.h"
#include "core/cursor.h"

namespace quillora_render {
namespace {

namespace core = quillora_core;
using core::project::Aspect;

float recording_ratio(const core::project::Project& p) {
    float r = static_cast<float>(p.width) / static_cast<float>(p.height);
    // A damaged document with a zero side has no shape of its own; a square keeps numbers finite.
    return std::isfinite(r) && r > 0 ? r : 1.0f;
}

// Rounded down to even, at least 2.
uint32_t even_side(float side) {
    // Rounding to nearest comes first: 1080.6 becomes 1081, then 1080. Sides of 0 or 1 end as 2.
    uint32_t v = base::num::saturate<uint32_t>(base::num::round_half_away(side));
    v &= ~1u;
    return std::max(v, 2u);
}

// g = 0 gives a and g = 1 gives b. Two views with w == h blend to one with w == h, since both
// sides go through the same sums.
core::camera::Viewport lerp(const core::camera::Viewport& a, const core::camera::Viewport& b, float g) {
    return {a.x + (b.x - a.x) * g, a.y + (b.y - a.y) * g, a.w + (b.w - a.w) * g, a.h + (b.h - a.h) * g};
}

// Where a pointer position falls in the viewport, when the viewport shows it (edges included).
std::optional<std::pair<float, float>> in_view(const core::camera::Viewport& v, float px, float py) {
    const float rx = (px - v.x) / v.w;
    const float ry = (py - v.y) / v.h;
    // Negated as a whole so that NaN, such as 0 / 0 from a view without size, counts as outside.
    if (!(rx >= 0.0f && rx <= 1.0f && ry >= 0.0f && ry <= 1.0f)) return std::nullopt;
    return std::pair{rx, ry};
}

}  // namespace

// Ranges (0, 2) and (5, 9) give the one joint (2, 5). The size check also keeps size() - 1 from
// wrapping when there are no ranges.
std::vector<std::pair<double, double>> transitions(const core::blanks::Timeline& timeline) {
    std::vector<std::pair<double, double>> out;
    if (timeline.ranges.size() > 1) {
        out.reserve(timeline.ranges.size() - 1);
        for (size_t i = 1; i < timeline.ranges.size(); ++i)
            out.emplace_back(timeline.ranges[i - 1].second, timeline.ranges[i].first);
    }
    return out;
}

Scene Scene::create(core::project::Project project, const core::events::EventLog& log) {
    Scene scene;
    scene.project = std::move(project);
    // Settings are read from scene.project from here on, as the parameter has been moved from.
    scene.smoothed = core::cursor::smooth(log.cursor, scene.project.style.cursor_smoothing);
    scene.clicks = log.clicks;
    // Sorted before the activity is derived, so that gets the clicks in ascending time too;
    // stable, so clicks at the same time keep the log's order.
    std::stable_sort(scene.clicks.begin(), scene.clicks.end(),
                     [](const core::events::Click& a, const core::events::Click& b) { return base::num::total_less(a.t, b.t); });
    scene.activity = core::cursor::activity(log.cursor, scene.clicks);
    // Qualified, because the plain name would find the member of the same name instead of the
    // function.
    scene.transitions = quillora_render::transitions(scene.project.timeline());
    return scene;
}

std::pair<uint32_t, uint32_t> Scene::output_size(uint32_t size) const {
    float ratio = 1.0f;
    switch (project.style.aspect) {
        case Aspect::Source: ratio = recording_ratio(project); break;
        case Aspect::Landscape16x9: ratio = 1.7777778f; break;
        case Aspect::Portrait9x16: ratio = 0.5625f; break;
        case Aspect::Square: ratio = 1.0f; break;
    }
    const float s = static_cast<float>(size);
    // The requested size goes to the longer side: 1920 gives 1920 × 1080 at 16:9 and 1080 × 1920
    // at 9:16.
    if (ratio >= 1.0f) return {even_side(s), even_side(s / ratio)};
    return {even_side(ratio * s), even_side(s)};
}

Rect Scene::card(uint32_t width, uint32_t height) const {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float m = std::min(w, h);
    // A fraction of the shorter side, so the margin is equally wide on all four sides.
    const float pad = project.style.padding * m;
    const float aw = w - 2.0f * pad, ah = h - 2.0f * pad;
    const float r = recording_ratio(project);
    Rect card;
    // Height limits the card when the padded area is wider than the recording, width otherwise. A
    // 1920 × 1080 output with padding 0.1 leaves 1704 × 864; a 2880 × 1800 recording then gets a
    // card of 1382.4 × 864 at (268.8, 108).
    if (aw / ah > r) {
        card.h = ah;
        card.w = ah * r;
    } else {
        card.w = aw;
        card.h = aw / r;
    }
    card.x = pad + (aw - card.w) / 2.0f;
    card.y = pad + (ah - card.h) / 2.0f;
    return card;
}

FrameBasis Scene::basis(double t) const {
    const auto& style = project.style;
    FrameBasis b;

    // The first transition whose glide holds t: resume times ascend, and so do their glide ends.
    auto it = std::partition_point(transitions.begin(), transitions.end(),
                                   [t](const std::pair<double, double>& c) { return !(t < c.second + transition_secs); });
    std::optional<double> cut_end;
    float g = 0;
    // The search only finds a glide that hasn't ended by t; it may not have begun yet, in which
    // case cut_end stays empty and nothing is blended.
    if (it != transitions.end() && it->second <= t) {
        cut_end = it->first - before_cut;
        const double u = (t - it->second) / transition_secs;
        // Eases from 0 to 1 with no speed at either end; half way, u = 0.5 gives 0.125 · (0.5 ·
        // −12 + 10) = 0.5.
        g = static_cast<float>(u * u * u * (u * (6 * u - 15) + 10));
    }

    core::camera::Viewport v = core::camera::viewport_at(project.zooms, t);
    // Only the starting view is fixed. The other end is the live view at t, so a zoom moving
    // during the glide is met without a jump when g reaches 1.
    if (cut_end) v = lerp(core::camera::viewport_at(project.zooms, *cut_end), v, g);
    b.viewport = {v.x, v.y, v.w, v.h};

    b.opacity = style.hide_idle_cursor ? core::cursor::idle_opacity(activity, t) : 1.0f;
    // No cursor while the pointer is away; one that was away before a cut appears where it is.
    if (auto p = core::cursor::place_at(smoothed, t)) {
        const auto before = cut_end ? core::cursor::place_at(smoothed, *cut_end) : std::nullopt;
        if (before) {
            p->x = before->x + (p->x - before->x) * g;
            p->y = before->y + (p->y - before->y) * g;
        }
        // Tested against the glided view, not the one at t alone, so the cursor moves together
        // with the picture under it.
        auto at = in_view(v, p->x, p->y);
        if (at && b.opacity > 0.0f) {
            b.cursor = true;
            b.cursor_x = at->first;
            b.cursor_y = at->second;
        }
    }

    if (style.click_effect) {
        if (auto shown = core::cursor::click_at(clicks, t)) {
            // Where the pointer was at the click, or the click's own place without a pointer path;
            // a click while the pointer was away shows no ring.
            auto p = smoothed.empty() ? std::optional(core::events::Position{shown->click.x, shown->click.y})
                                      : core::cursor::place_at(smoothed, shown->click.t);
            // The click's place is measured in the view at t, not at the click's time, so the ring
            // stays on its spot of the recording while the camera moves.
            if (auto at = p ? in_view(v, p->x, p->y) : std::nullopt) {
                b.ring = true;
                b.ring_x = at->first;
                b.ring_y = at->second;
                b.progress = static_cast<float>(shown->progress);
            }
        }
    }
    return b;
}

Frame Scene::place(const FrameBasis& b, uint32_t width, uint32_t height, const Rect& card) const {
    const auto& style = project.style;
    Frame f;
    f.width = width;
    f.height = height;
    f.content = card;
    f.viewport = b.viewport;

    // Computed also without a cursor: the ring's size follows it.
    const float cursor_h = card.w * style.cursor_scale * 0.012f / b.viewport.w;
    if (b.cursor) f.cursor = Cursor{card.x + card.w * b.cursor_x, card.y + card.h * b.cursor_y, cursor_h, b.opacity};
    if (b.ring) {
        const float q = b.progress;
        const float rest = 1.0f - q;
        // Grows quickly, then settles: a quarter of the full radius at the click, 0.25 + 0.75 ·
        // 0.875 = 0.906 of it half way, while the opacity falls evenly to 0.
        const float radius = cursor_h * 1.1f * (0.25f + 0.75f * (1.0f - rest * rest * rest));
        f.ring = Ring{card.x + card.w * b.ring_x, card.y + card.h * b.ring_y, radius, 1.0f - q};
    }

    // Shadow and corners follow the output's shorter side, not the card, so changing the padding
    // leaves their size alone.
    const float m = std::min(static_cast<float>(width), static_cast<float>(height));
    if (style.shadow) f.shadow = Shadow{0.012f * m, 0.02f * m, 0.45f};
    f.radius = style.radius * m;
    return f;
}

Frame Scene::frame(uint32_t width, uint32_t height, double t) const {
    return place(basis(t), width, height, card(width, height));
}

}  // namespace quillora_render

/*
 * Turns the panels' inputs into edits of the open document. An edit first checks that the carried
 * index or range still names an item, then hands a lambda to doc.live while a slider moves or to
 * doc.change for a whole edit. Go to start is apart from this: it only evaluates a script in the
 * page.
 */
#include "app/editor/model/item_edits.h"

#include <charconv>
#include <algorithm>
#include <cmath>

#include "core/clips.h"
#include "core/zoom.h"
#include "ui/script.h"

namespace quillora::editor::items {

namespace {

// With two zooms an index of 2 is refused, and an empty list refuses even 0.
bool has_zoom(const Doc& doc, size_t i) { return i < doc.project.peek().zooms.size(); }
bool has_mask(const Doc& doc, size_t i) { return i < doc.project.peek().masks.size(); }

}  // namespace

std::string seek_script(double t) {
    // Room for any finite double in plain decimals: the largest has 309 digits, and the smallest
    // needs some 325 characters, so to_chars can't run out of space.
    char buf[400];
    // NaN and infinity would print as words that are no JavaScript numbers, so they seek to 0;
    // 12.5 gives "window.tw.seek(12.5)".
    auto r = std::to_chars(buf, buf + sizeof buf, std::isfinite(t) ? t : 0.0, std::chars_format::fixed);
    return "window.tw.seek(" + std::string(buf, r.ptr) + ")";
}

void go_to_start(double start) { ui::eval(seek_script(start)); }

void zoom_start(const Doc& doc, size_t i, double start, double shown_end) {
    if (!has_zoom(doc, i)) return;
    doc.live([&](Project& p) { quillora_core::zoom::set_bounds(p.zooms, i, start, shown_end, p.duration); });
}

void zoom_end(const Doc& doc, size_t i, double shown_start, double end) {
    if (!has_zoom(doc, i)) return;
    doc.live([&](Project& p) { quillora_core::zoom::set_bounds(p.zooms, i, shown_start, end, p.duration); });
}

void zoom_scale(const Doc& doc, size_t i, double value) {
    if (!has_zoom(doc, i)) return;
    doc.live([&](Project& p) { p.zooms[i].scale = static_cast<float>(value); });
}

void zoom_x(const Doc& doc, size_t i, double value) {
    if (!has_zoom(doc, i)) return;
    doc.live([&](Project& p) { p.zooms[i].x = static_cast<float>(value); });
}

void zoom_y(const Doc& doc, size_t i, double value) {
    if (!has_zoom(doc, i)) return;
    doc.live([&](Project& p) { p.zooms[i].y = static_cast<float>(value); });
}

void mask_start(const Doc& doc, size_t i, double start, double shown_end) {
    if (!has_mask(doc, i)) return;
    // Unlike a zoom's bounds, which are set through the whole list and an index, a mask's are set
    // on the item alone, with just the duration passed along.
    doc.live([&](Project& p) { p.masks[i].set_bounds(start, shown_end, p.duration); });
}

void mask_end(const Doc& doc, size_t i, double shown_start, double end) {
    if (!has_mask(doc, i)) return;
    doc.live([&](Project& p) { p.masks[i].set_bounds(shown_start, end, p.duration); });
}

void mask_cover(const Doc& doc, size_t i, quillora_core::mask::Cover cover) {
    if (!has_mask(doc, i)) return;
    doc.change([&](Project& p) { p.masks[i].cover = cover; });
}

void toggle_clip(const Doc& doc, Range clip) {
    const Project& now = doc.project.peek();
    const auto clips = quillora_core::clips::clips(now.splits, now.duration);
    // The range must equal a present clip exactly. If a new split has turned 0–4 into 0–2 and 2–4,
    // a panel still carrying 0–4 changes nothing.
    if (std::find(clips.begin(), clips.end(), clip) == clips.end()) return;
    doc.change([&](Project& p) {
        // The direction is read from the project being edited, not carried by the panel, so the
        // same call both removes and restores.
        if (quillora_core::clips::is_removed(p.removed, clip.first, clip.second)) {
            quillora_core::clips::restore(p.removed, clip.first, clip.second);
        } else {
            quillora_core::clips::remove(p.removed, clip.first, clip.second);
        }
    });
}

void delete_zoom(const Doc& doc, const ui::Signal<std::optional<size_t>>& selected, size_t i) {
    // Cleared even when the index is stale, so the panel closes either way. Left set, it would
    // come to name the next item: erasing 1 of three zooms moves the old 2 to 1.
    selected.set(std::nullopt);
    if (!has_zoom(doc, i)) return;
    doc.change([&](Project& p) { p.zooms.erase(p.zooms.begin() + static_cast<std::ptrdiff_t>(i)); });
}

void delete_mask(const Doc& doc, const ui::Signal<std::optional<size_t>>& selected, size_t i) {
    selected.set(std::nullopt);
    if (!has_mask(doc, i)) return;
    doc.change([&](Project& p) { p.masks.erase(p.masks.begin() + static_cast<std::ptrdiff_t>(i)); });
}

}  // namespace quillora::editor::items

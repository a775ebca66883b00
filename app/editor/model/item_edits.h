#pragma once
// The zoom, hidden-area and clip panels' edits. Each panel carries its item's index (or the
// clip's range); when a reload has since shortened the list and it names no item any more, the
// edit changes nothing, since the core operations expect an existing item. Sliders that move
// one end carry the other end as the panel shows it.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "app/editor/model/doc.h"
#include "core/mask.h"
#include "ui/signal.h"

namespace quillora::editor::items {

using Range = std::pair<double, double>;

// "window.tw.seek({})" with the time in the shortest plain decimal form, as "Go to start"
// evaluates it in the page.
std::string seek_script(double t);
// Moves the preview to an item's start; the document is untouched.
void go_to_start(double start);

// Slider inputs (live).
void zoom_start(const Doc& doc, size_t i, double start, double shown_end);
void zoom_end(const Doc& doc, size_t i, double shown_start, double end);
void zoom_scale(const Doc& doc, size_t i, double value);
void zoom_x(const Doc& doc, size_t i, double value);
void zoom_y(const Doc& doc, size_t i, double value);
void mask_start(const Doc& doc, size_t i, double start, double shown_end);
void mask_end(const Doc& doc, size_t i, double shown_start, double end);

// Whole edits.
void mask_cover(const Doc& doc, size_t i, quillora_core::mask::Cover cover);
// Removes the clip when its midpoint is shown, else shows it again.
void toggle_clip(const Doc& doc, Range clip);
// The selection is cleared first, then the item at the carried index removed.
void delete_zoom(const Doc& doc, const ui::Signal<std::optional<size_t>>& selected, size_t i);
void delete_mask(const Doc& doc, const ui::Signal<std::optional<size_t>>& selected, size_t i);

// "Done": the selection is cleared, which closes the panel.
template <class T>
void done(const ui::Signal<std::optional<T>>& selected) {
    selected.set(std::nullopt);
}

}  // namespace quillora::editor::items

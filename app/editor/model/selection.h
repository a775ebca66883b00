#pragma once
// The editor screen's four selections. Selecting one item usually clears the others; a
// selection that no longer names an item counts as none without being cleared.
#include <cstddef>
#include <optional>
#include <utility>

#include "core/project.h"
#include "ui/signal.h"

namespace quillora::editor {

struct Selection {
    ui::Signal<std::optional<size_t>> zoom;
    ui::Signal<std::optional<std::pair<double, double>>> clip;  // start and end of the clip
    ui::Signal<std::optional<size_t>> music;
    ui::Signal<std::optional<size_t>> mask;  // the hidden area
    bool operator==(const Selection&) const = default;
};

// The selections as they count: each one that no longer names an item of the project (an index
// past its list, a clip range that is not one of the current clips) is none.
struct ValidSelection {
    std::optional<size_t> zoom;
    std::optional<std::pair<double, double>> clip;
    std::optional<size_t> music;
    std::optional<size_t> mask;
};
ValidSelection valid_selection(const quillora_core::project::Project& project, std::optional<size_t> zoom,
                               std::optional<std::pair<double, double>> clip, std::optional<size_t> music,
                               std::optional<size_t> mask);

// The side column's first panel: the first kind whose selection is valid, in this order, else
// the style panel.
enum class SidePanel { Mask, Zoom, Clip, Music, Style };
SidePanel side_panel(const quillora_core::project::Project& project, std::optional<size_t> zoom,
                     std::optional<std::pair<double, double>> clip, std::optional<size_t> music,
                     std::optional<size_t> mask);

}  // namespace quillora::editor

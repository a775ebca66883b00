#pragma once
// The editor screen's four selections. Selecting one item usually clears the others; a
// selection that no longer names an item counts as none without being cleared.
#include <cstddef>
#include <optional>
#include <utility>

#include "ui/signal.h"

namespace quillora::editor {

struct Selection {
    ui::Signal<std::optional<size_t>> zoom;
    ui::Signal<std::optional<std::pair<double, double>>> clip;  // start and end of the clip
    ui::Signal<std::optional<size_t>> music;
    ui::Signal<std::optional<size_t>> mask;  // the hidden area
    bool operator==(const Selection&) const = default;
};

}  // namespace quillora::editor

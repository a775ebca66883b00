/*
 * Picks the side panel from the current selections, trying mask, zoom, clip, then music, and
 * falling back to style.
 */
#include "app/editor/selection.h"

#include <algorithm>

#include "core/clips.h"

namespace quillora::editor {

SidePanel side_panel(const quillora_core::project::Project& project, std::optional<size_t> zoom,
                     std::optional<std::pair<double, double>> clip, std::optional<size_t> music,
                     std::optional<size_t> mask) {
    if (mask && *mask < project.masks.size()) return SidePanel::Mask;
    if (zoom && *zoom < project.zooms.size()) return SidePanel::Zoom;
    if (clip) {
        const auto clips = quillora_core::clips::clips(project.splits, project.duration);
        // Both ends must match exactly: after a split at 5 s, a selected 0–10 s clip is no longer
        // found.
        if (std::find(clips.begin(), clips.end(), *clip) != clips.end()) return SidePanel::Clip;
    }
    if (music && *music < project.music.size()) return SidePanel::Music;
    return SidePanel::Style;
}

}  // namespace quillora::editor

#include "app/editor/model/selection.h"

#include <algorithm>

#include "core/clips.h"

namespace quillora::editor {

namespace {

std::optional<size_t> below(std::optional<size_t> index, size_t size) {
    return index && *index < size ? index : std::nullopt;
}

}  // namespace

ValidSelection valid_selection(const quillora_core::project::Project& project, std::optional<size_t> zoom,
                               std::optional<std::pair<double, double>> clip, std::optional<size_t> music,
                               std::optional<size_t> mask) {
    ValidSelection valid{below(zoom, project.zooms.size()), std::nullopt, below(music, project.music.size()),
                         below(mask, project.masks.size())};
    if (clip) {
        const auto clips = quillora_core::clips::clips(project.splits, project.duration);
        if (std::find(clips.begin(), clips.end(), *clip) != clips.end()) valid.clip = clip;
    }
    return valid;
}

SidePanel side_panel(const quillora_core::project::Project& project, std::optional<size_t> zoom,
                     std::optional<std::pair<double, double>> clip, std::optional<size_t> music,
                     std::optional<size_t> mask) {
    const ValidSelection valid = valid_selection(project, zoom, clip, music, mask);
    if (valid.mask) return SidePanel::Mask;
    if (valid.zoom) return SidePanel::Zoom;
    if (valid.clip) return SidePanel::Clip;
    if (valid.music) return SidePanel::Music;
    return SidePanel::Style;
}

}  // namespace quillora::editor

#include "core/project_merge.h"

namespace quillora_core::project {

std::optional<Project> merged(const Project& base, const Project& ours, const Project& theirs) {
    Project out = theirs;
    auto keep = [](auto& into, const auto& b, const auto& o) {
        if (!(o == b)) into = o;
    };
    keep(out.duration, base.duration, ours.duration);
    keep(out.width, base.width, ours.width);
    keep(out.height, base.height, ours.height);
    keep(out.zooms, base.zooms, ours.zooms);
    keep(out.masks, base.masks, ours.masks);
    keep(out.style, base.style, ours.style);
    if (ours.blanks != base.blanks || ours.cuts != base.cuts) {
        out.blanks = ours.blanks;
        out.cuts = ours.cuts;
    }
    if (ours.splits != base.splits || ours.removed != base.removed) {
        out.splits = ours.splits;
        out.removed = ours.removed;
    }
    keep(out.speed, base.speed, ours.speed);
    keep(out.music, base.music, ours.music);
    keep(out.duck, base.duck, ours.duck);
    keep(out.denoise, base.denoise, ours.denoise);
    if (out.nothing_remains() && !ours.nothing_remains() && !theirs.nothing_remains()) return std::nullopt;
    return out;
}

}  // namespace quillora_core::project

#pragma once
// Two writers' changes of one project: what this writer changed since `base` wins, the rest is
// taken from what the other writer saved. Fields that only make sense together (splits and
// removed ranges, pause cutting and its cuts) move together. The lists of zooms, hidden areas and
// songs merge item by item: an item either writer added or removed since `base` is added or
// removed in the result, items both kept stay.
#include <expected>

#include "core/project.h"

namespace quillora_core::project {

// Why the two writers' projects can't make one.
enum class Clash {
    NothingRemains,  // one's removed clips and the other's cut pauses leave no moment of the video
    Zooms,           // zooms of the two would overlap
    Songs,           // songs of the two would overlap
};

// A clash only where the writers' changes meet: a project that one writer alone left without a
// frame, or with overlapping items, merges as usual.
std::expected<Project, Clash> merged(const Project& base, const Project& ours, const Project& theirs);

}  // namespace quillora_core::project

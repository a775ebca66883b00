#pragma once
// Two writers' changes of one project: what this writer changed since `base` wins, the rest is
// taken from what the other writer saved. Fields that only make sense together (splits and
// removed ranges, pause cutting and its cuts) move together.
#include <optional>

#include "core/project.h"

namespace quillora_core::project {

// None when the merge would leave nothing of the video although neither writer's project does
// (one's removed clips and the other's cut pauses, say): nothing could export such a take.
std::optional<Project> merged(const Project& base, const Project& ours, const Project& theirs);

}  // namespace quillora_core::project

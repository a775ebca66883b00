#pragma once
// Two writers' changes of one project: what this writer changed since `base` wins, the rest is
// taken from what the other writer saved. Fields that only make sense together (splits and
// removed ranges, pause cutting and its cuts) move together.
#include "core/project.h"

namespace quillora_core::project {

Project merged(const Project& base, const Project& ours, const Project& theirs);

}  // namespace quillora_core::project

#pragma once
// What the MP4 encoder needs for the take's sound: the song files of the placed pieces, in
// order, and the sound graph (none: the recording's first sound track is mapped as it is).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/blanks.h"
#include "core/project.h"
#include "export/common/errors.h"

namespace quillora_export {

struct SoundPlan {
    std::vector<std::filesystem::path> songs;
    std::optional<std::string> graph;
};

// Fails with "The music file {} is missing from the take's folder.", or the errors of counting
// the sound tracks and measuring the loudness.
Result<SoundPlan> plan_sound(const std::filesystem::path& ffmpeg, const std::filesystem::path& take,
                             const quillora_core::project::Project& project,
                             const quillora_core::blanks::Timeline& timeline, bool cut);

}  // namespace quillora_export

#pragma once
// Re-encoding a finished recording with the HEVC encoder, in place, kept only when smaller.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "export/common/errors.h"
#include "export/sound/sound_run.h"

namespace quillora_export::compact {

// ffmpeg's arguments after the program: every stream carried over, frames keeping their own
// timing, the picture re-encoded tagged "hvc1" so QuickTime plays it, the sound copied.
std::vector<std::string> arguments(const std::filesystem::path& recording, const std::filesystem::path& temp);

// Compacts the recording through ".compacting.mov" beside it; answers its size in bytes
// afterwards, the old size when the new file would not have been smaller. The encoder stands
// still while any export holds the export mark (export_mark.h), so that exports keep their speed.
// It runs on time nobody else wants; the second form takes the mark's file and may ask for normal
// priority, for a caller that can't wait out a processor kept busy by others.
Result<uintmax_t> compact(const std::filesystem::path& recording);
Result<uintmax_t> compact(const std::filesystem::path& recording, const std::filesystem::path& mark,
                          sound::Priority priority = sound::Priority::Background);
// Removes the take folder's ".compacting.mov" when no running compaction holds it (its process
// was killed); the recording beside it is never touched.
void remove_abandoned(const std::filesystem::path& folder);

}  // namespace quillora_export::compact

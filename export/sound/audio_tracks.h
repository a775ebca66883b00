#pragma once
// How many sound tracks a media file has, as ffmpeg lists them.
#include <cstddef>
#include <filesystem>

#include "export/common/errors.h"

namespace quillora_export::sound {

// The number of sound streams ffmpeg lists for the file: 0 for a file without sound or one
// ffmpeg can't read. Fails only when ffmpeg can't be started.
Result<size_t> audio_tracks(const std::filesystem::path& ffmpeg, const std::filesystem::path& file);

}  // namespace quillora_export::sound

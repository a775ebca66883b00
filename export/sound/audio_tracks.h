#pragma once
// How many sound or picture tracks a media file has, as ffmpeg lists them.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "export/common/errors.h"

namespace quillora_export::sound {

// The number of sound streams ffmpeg lists for the file: 0 for a file without sound or one
// ffmpeg can't read. Fails only when ffmpeg can't be started, or doesn't answer within `limit`.
Result<size_t> audio_tracks(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                            std::optional<std::chrono::milliseconds> limit = std::nullopt);

// The same for picture streams.
Result<size_t> video_tracks(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                            std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace quillora_export::sound

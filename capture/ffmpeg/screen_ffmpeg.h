#pragma once
// The ffmpeg that records: the first on PATH that can grab the screen (x11grab), on every desktop.
#include <filesystem>
#include <optional>

namespace quillora_capture::ffmpeg {

std::optional<std::filesystem::path> screen_ffmpeg();

}  // namespace quillora_capture::ffmpeg

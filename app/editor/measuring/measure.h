#pragma once
// A take's sound level measured with ffmpeg and kept as its `loudness.json`.
#include <filesystem>
#include <optional>

#include "core/blanks.h"
#include "export/errors.h"
#include "export/ffmpeg.h"

namespace quillora::editor {

// Makes sure ffmpeg is there (downloading it without progress or cancel), measures the take's
// "screen.mov" and writes the envelope to "loudness.json". None, and nothing written, when the
// recording has no sound; a missing ffmpeg keeps its kind. Blocking.
quillora_export::Result<std::optional<quillora_core::blanks::Loudness>> measure(const std::filesystem::path& folder);
quillora_export::Result<std::optional<quillora_core::blanks::Loudness>> measure(
    const std::filesystem::path& folder, const quillora_export::Places& places,
    const quillora_export::tools::Download& download);

}  // namespace quillora::editor

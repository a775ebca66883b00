#pragma once
// The take's sound level, measured with ffmpeg from "screen.mov" and kept as "loudness.json"
// in the take folder for the next time. Blocking: a few seconds for a long recording.
#include <filesystem>
#include <functional>
#include <optional>

#include "core/blanks.h"
#include "export/common/errors.h"

namespace quillora::measure {

// The ffmpeg to run: found, else downloaded. A missing ffmpeg is an error of its own kind.
using FindFfmpeg = std::function<quillora_export::Result<std::filesystem::path>()>;

// The levels, or none (and nothing written) when the recording has no sound. A "loudness.json"
// that can't be written is logged; the levels are answered all the same.
quillora_export::Result<std::optional<quillora_core::blanks::Loudness>> measure(const std::filesystem::path& take_folder);
quillora_export::Result<std::optional<quillora_core::blanks::Loudness>> measure(const std::filesystem::path& take_folder,
                                                                               const FindFfmpeg& find_ffmpeg);

}  // namespace quillora::measure

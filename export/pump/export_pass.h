#pragma once
// One pass of frames through the pipeline: decoder, pump and encoder run together and are
// waited for, and their outcome becomes one error text.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/blanks.h"
#include "export/common/errors.h"
#include "export/pump/progress.h"
#include "export/pump/pump.h"
#include "render/compose.h"
#include "render/scene.h"

namespace quillora_export {

struct Pass {
    std::filesystem::path ffmpeg;
    std::vector<std::string> decoder;  // arguments after the program
    std::vector<std::string> encoder;
    std::optional<std::filesystem::path> encoder_folder;
};

// Fails with "Starting ffmpeg: …", the pump's failure followed by the encoder's error output,
// "Reading the recording failed: …" or "Encoding failed: …" (also when the encoder quit before
// taking every frame); a cancel is returned unchanged.
Result<void> run_pass(const Pass& pass, const quillora_render::Scene& scene,
                      const quillora_core::blanks::Timeline& timeline,
                      const quillora_render::compose::Compositor& compositor, const Pumping& pumping,
                      Progress& progress, const std::atomic<bool>& cancel);

}  // namespace quillora_export

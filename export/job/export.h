#pragma once
// One take folder to one video beside it: a decoder gives raw frames, the pump composes them,
// an encoder writes the MP4 (with the take's sound) or the GIF.
#include <atomic>
#include <filesystem>

#include "core/project.h"
#include "export/common/errors.h"
#include "export/job/settings.h"
#include "export/pump/progress.h"

namespace quillora_export {

// Loads the take's "project.json" ("Reading the project: …" when it can't) and exports it.
Result<void> export_video(const std::filesystem::path& take, const std::filesystem::path& output,
                          const Settings& settings, Progress& progress, const std::atomic<bool>& cancel);

// Exports an already loaded (possibly changed) project. The video is encoded under a hidden name
// beside the output and moved over it only when everything succeeded, so a failure or a cancel
// leaves an earlier video at that path as it was and removes only what this export created. The
// caption files go the same way; a successful MP4 removes those of an earlier video it did not
// replace, and an ffmpeg without libass keeps the ones written.
Result<void> export_project(const std::filesystem::path& take, const quillora_core::project::Project& project,
                            const std::filesystem::path& output, const Settings& settings, Progress& progress,
                            const std::atomic<bool>& cancel);

// Removes the working files of exports into the folder whose process ended before it finished;
// every export does so first.
void remove_abandoned_exports(const std::filesystem::path& folder);

// The pipeline itself, writing straight to `output` and `caption_files(output)`; both paths
// must be absolute.
Result<void> run(const std::filesystem::path& take, const quillora_core::project::Project& project,
                 const std::filesystem::path& output, const Settings& settings, Progress& progress,
                 const std::atomic<bool>& cancel);

}  // namespace quillora_export

#include "export/export.h"

#include <random>
#include <system_error>

#include "base/files.h"
#include "export/paths.h"

namespace quillora_export {

namespace fs = std::filesystem;

namespace {

// Hidden and unique, in the output's folder so the final rename never crosses file systems;
// the extension stays, since ffmpeg picks the container from it.
fs::path working_name(const fs::path& output) {
    std::random_device random;
    const auto tag = std::to_string(std::uniform_int_distribution<uint32_t>()(random));
    return output.parent_path() /
           ("." + output.stem().string() + ".exporting-" + tag + output.extension().string());
}

}  // namespace

Result<void> export_video(const fs::path& take, const fs::path& output, const Settings& settings, Progress& progress,
                          const std::atomic<bool>& cancel) {
    auto project = quillora_core::project::Project::load(take / "project.json");
    if (!project) return std::unexpected(context("Reading the project", failed(project.error())));
    return export_project(take, *project, output, settings, progress, cancel);
}

Result<void> export_project(const fs::path& take, const quillora_core::project::Project& project,
                            const fs::path& output, const Settings& settings, Progress& progress,
                            const std::atomic<bool>& cancel) {
    std::error_code ec;
    // ffmpeg resolves relative paths against its own working folder, which need not be ours.
    const fs::path folder = fs::absolute(take, ec);
    if (ec) return std::unexpected(failed(ec.message()));
    const fs::path target = fs::absolute(output, ec);
    if (ec) return std::unexpected(failed(ec.message()));

    const fs::path working = working_name(target);
    auto result = run(folder, project, working, settings, progress, cancel);
    if (result) {
        fs::rename(working, target, ec);
        if (!ec) return {};
        result = std::unexpected(
            failed("Saving the video " + paths::text_of(target) + ": " + base::files::os_error(ec.value())));
    }
    fs::remove(working, ec);
    return result;
}

}  // namespace quillora_export

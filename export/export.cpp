#include "export/export.h"

#include <random>
#include <system_error>

#include "base/files.h"
#include "export/captions.h"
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
    // The caption files are written under the hidden name too, so a failure never touches the
    // captions of an earlier video at the target (a GIF's target shares them with its MP4).
    const auto written = caption_files(working);
    const auto finals = caption_files(target);
    auto result = run(folder, project, working, settings, progress, cancel);
    // Without libass the person is told the caption files were written: they are kept.
    if (result || is_missing_libass(result.error())) {
        // A successful MP4 owns the caption paths: files of an earlier video that this export
        // did not write would be announced as its own. A GIF leaves its MP4's alone.
        const bool owns = result && settings.format == Format::Mp4;
        for (size_t i = 0; i < written.size() && result; ++i) {
            if (fs::exists(written[i], ec)) fs::rename(written[i], finals[i], ec);
            else if (owns) fs::remove(finals[i], ec);
            if (ec)
                result = std::unexpected(failed("Saving the captions " + paths::text_of(finals[i]) + ": " +
                                                base::files::os_error(ec.value())));
        }
        if (!result && is_missing_libass(result.error()))
            for (size_t i = 0; i < written.size(); ++i)
                if (fs::exists(written[i], ec)) fs::rename(written[i], finals[i], ec);
    }
    if (result) {
        fs::rename(working, target, ec);
        if (!ec) return {};
        result = std::unexpected(
            failed("Saving the video " + paths::text_of(target) + ": " + base::files::os_error(ec.value())));
    }
    fs::remove(working, ec);
    for (const auto& file : written) fs::remove(file, ec);
    return result;
}

}  // namespace quillora_export

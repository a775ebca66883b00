/*
 * Both entry points obtain ffmpeg, one with the given places and download, and pass it to a shared
 * helper that measures the recording and stores the result. An error at any stage ends the run and
 * is returned.
 */
#include "app/editor/measuring/measure.h"

#include "base/files.h"
#include "export/loudness.h"

namespace quillora::editor {

namespace {

using Outcome = quillora_export::Result<std::optional<quillora_core::blanks::Loudness>>;

Outcome measure_with(const std::filesystem::path& folder, const std::filesystem::path& ffmpeg) {
    auto loudness = quillora_export::sound::loudness(ffmpeg, folder / "screen.mov");
    // A failed measurement and a recording without sound both leave here, so a loudness.json
    // already in the folder stays as it was.
    if (!loudness || !*loudness) return loudness;
    auto written = base::files::write_atomic(folder / "loudness.json", quillora_core::blanks::to_json(**loudness));
    // A file error is turned into an export error, so callers handle one error type.
    if (!written) return std::unexpected(quillora_export::failed(written.error()));
    return loudness;
}

const auto no_progress = [](float) {};
const auto never = [] { return false; };

}  // namespace

Outcome measure(const std::filesystem::path& folder) {
    auto ffmpeg = quillora_export::ensure_ffmpeg(no_progress, never);
    if (!ffmpeg) return std::unexpected(ffmpeg.error());
    return measure_with(folder, *ffmpeg);
}

Outcome measure(const std::filesystem::path& folder, const quillora_export::Places& places,
                const quillora_export::tools::Download& download) {
    auto ffmpeg = quillora_export::ensure_ffmpeg(places, download, no_progress, never);
    if (!ffmpeg) return std::unexpected(ffmpeg.error());
    return measure_with(folder, *ffmpeg);
}

}  // namespace quillora::editor

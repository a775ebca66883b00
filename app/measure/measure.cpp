#include "app/measure/measure.h"

#include <cstdio>

#include "base/files.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/sound/loudness.h"

namespace quillora::measure {
namespace fs = std::filesystem;
using quillora_core::blanks::Loudness;

quillora_export::Result<std::optional<Loudness>> measure(const fs::path& take_folder) {
    // Nobody watches this download: it reports nothing and is never called off.
    return measure(take_folder, [] { return quillora_export::ensure_ffmpeg([](float) {}, [] { return false; }); });
}

quillora_export::Result<std::optional<Loudness>> measure(const fs::path& take_folder, const FindFfmpeg& find_ffmpeg) {
    auto ffmpeg = find_ffmpeg();
    if (!ffmpeg) return std::unexpected(std::move(ffmpeg.error()));
    auto levels = quillora_export::sound::loudness(*ffmpeg, take_folder / "screen.mov");
    if (!levels) return std::unexpected(std::move(levels.error()));
    if (!*levels) return std::nullopt;
    // The file only spares the next measurement; without it the levels are as good.
    if (auto written = quillora_core::blanks::save_loudness(take_folder / "loudness.json", **levels);
        !written)
        std::fprintf(stderr, "Can't keep the measured sound levels: %s\n", written.error().text.c_str());
    return *levels;
}

}  // namespace quillora::measure

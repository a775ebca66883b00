/*
 * Gathers the song files and builds the filter graph for an export's sound. The tracks are counted
 * first, because without any there is nothing to measure or clean. The voice graph comes next, and
 * the music is mixed onto it last.
 */
#include "export/sound/export_sound.h"

#include <system_error>

#include "export/common/paths.h"
#include "export/sound/audio_tracks.h"
#include "export/sound/loudness.h"
#include "export/sound/sound.h"

namespace quillora_export {

namespace fs = std::filesystem;
using quillora_core::blanks::Loudness;

namespace {

// The stored measurement, else one made now and not saved; none for a recording without sound.
Result<std::optional<Loudness>> take_loudness(const fs::path& ffmpeg, const fs::path& take) {
    if (auto stored = quillora_core::blanks::load_loudness(take / "loudness.json")) return std::optional(std::move(*stored));
    return sound::loudness(ffmpeg, take / "screen.mov");
}

}  // namespace

Result<SoundPlan> plan_sound(const fs::path& ffmpeg, const fs::path& take,
                             const quillora_core::project::Project& project,
                             const quillora_core::blanks::Timeline& timeline, bool cut) {
    const size_t tracks = TRY(sound::audio_tracks(ffmpeg, take / "screen.mov"));
    SoundPlan plan;
    const auto placed = project.placed_music();
    for (const auto& piece : placed) {
        const fs::path song = take / project.music.at(piece.index).file;
        std::error_code ec;
        if (!fs::is_regular_file(song, ec))
            return std::unexpected(failed("The music file " + paths::text_of(song) + " is missing from the take's folder."));
        // The order matters: with_music reads the k-th piece as ffmpeg input k + 2. A song placed
        // twice is therefore listed twice.
        plan.songs.push_back(song);
    }
    const bool ducking = !placed.empty() && project.duck.has_value();
    std::optional<Loudness> loudness;
    // Without a stored result this decodes the whole recording, so it is done only when cleaning
    // or ducking will use the levels.
    if (tracks > 0 && (project.denoise || ducking)) loudness = TRY(take_loudness(ffmpeg, take));

    std::optional<sound::Cleaning> cleaning;
    // A measurement without a noise floor leaves the cleaning out and the export goes on.
    if (loudness && project.denoise)
        if (auto floor = loudness->noise_floor()) cleaning = sound::Cleaning{*project.denoise, *floor};
    const double speed = project.effective_speed();
    std::optional<std::string> voice;
    if (tracks > 0) voice = sound::filter(timeline, cut, tracks, cleaning, speed);
    std::optional<sound::Duck> duck;
    if (ducking && loudness) duck = sound::Duck{*project.duck, project.speaking(*loudness)};
    // The music is laid out in output time: a 60 s timeline at speed 2 gives 30 s.
    plan.graph = sound::with_music(voice, tracks, placed, duck, timeline.duration() / speed);
    return plan;
}

}  // namespace quillora_export

#include "export/sound/mix_in.h"

#include <system_error>

#include "base/working_files.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/sound/audio_tracks.h"
#include "export/sound/sound.h"
#include "export/sound/sound_run.h"
#include "export/sound/sound_text.h"

namespace quillora_export::sound {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view mixing_name = ".mixing.mov";
}  // namespace

std::string system_sound(double offset) {
    std::string out = "[1:a:0]aresample=async=1:first_pts=0";
    if (offset > 0) out += ",adelay=delays=" + milliseconds(offset) + ":all=1";
    else if (offset < 0) out += ",atrim=start=" + fixed(-offset, 6) + ",asetpts=PTS-STARTPTS";
    return out;
}

std::string mix_graph(size_t tracks, double offset) {
    if (tracks == 0) return system_sound(offset) + ",apad[a]";
    return source(0, tracks) + "[m];" + system_sound(offset) + "[s];[m][s]amix=inputs=2:duration=first:normalize=0[a]";
}

Result<void> mix_in(const fs::path& recording, const fs::path& sound_file, double offset) {
    const fs::path temp = recording.parent_path() / mixing_name;
    // Held while ffmpeg writes it: a copy nobody holds is a killed mix's leftover. Whatever is
    // not a regular file under the name is refused before ffmpeg could write through it.
    auto held = base::working_files::hold(temp);
    if (!held) return std::unexpected(context("Adding the computer's sound failed", failed(held.error().text)));
    std::error_code ec;
    auto mixed = [&]() -> Result<void> {
        fs::path ffmpeg = TRY(ensure_ffmpeg([](float) {}, [] { return false; }));
        size_t tracks = TRY(audio_tracks(ffmpeg, recording));
        return run_into(ffmpeg,
                        {"-v", "error", "-nostdin", "-y", "-i", recording.string(), "-i", sound_file.string(),
                         "-filter_complex", mix_graph(tracks, offset), "-map", "0:v:0", "-map", "[a]", "-c:v", "copy",
                         "-c:a", "aac", "-b:a", "192k", "-shortest", temp.string()},
                        temp, "Adding the computer's sound failed");
    }();
    if (!mixed) {
        // Only the file this mix made: whatever was put in its place stays.
        if (base::file_lock::still_at(*held, temp)) fs::remove(temp, ec);
        return mixed;
    }
    auto moved = base::working_files::move_into_place(*held, temp, recording);
    if (!moved) return std::unexpected(context("Adding the computer's sound failed", failed(moved.error().text)));
    fs::remove(sound_file, ec);
    return {};
}

void remove_abandoned(const fs::path& folder) {
    base::working_files::remove_abandoned(
        folder, [](std::string_view name) { return name == mixing_name; },
        [](std::string_view name) { return std::string(name); });
}

}  // namespace quillora_export::sound

#include "export/sound/mix_in.h"

#include <system_error>

#include "export/sound/audio_tracks.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/sound/sound.h"
#include "export/sound/sound_run.h"
#include "export/sound/sound_text.h"

namespace quillora_export::sound {
namespace fs = std::filesystem;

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
    fs::path ffmpeg = TRY(ensure_ffmpeg([](float) {}, [] { return false; }));
    size_t tracks = TRY(audio_tracks(ffmpeg, recording));
    const fs::path temp = recording.parent_path() / ".mixing.mov";

    TRY_VOID(run_into(ffmpeg,
                      {"-v", "error", "-nostdin", "-y", "-i", recording.string(), "-i", sound_file.string(),
                       "-filter_complex", mix_graph(tracks, offset), "-map", "0:v:0", "-map", "[a]", "-c:v", "copy",
                       "-c:a", "aac", "-b:a", "192k", "-shortest", temp.string()},
                      temp, "Adding the computer's sound failed"));
    std::error_code ec;
    fs::rename(temp, recording, ec);
    if (ec) return std::unexpected(failed(ec.message()));
    fs::remove(sound_file, ec);
    return {};
}

}  // namespace quillora_export::sound

#include "export/sound/mix_in.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/growth_watch.h"
#include "base/working_files.h"
#include "export/common/paths.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/ffmpeg/tools.h"
#include "export/sound/audio_tracks.h"
#include "export/sound/sound.h"
#include "export/sound/sound_text.h"

namespace quillora_export::sound {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
constexpr std::string_view mixing_name = ".mixing.mov";
constexpr std::string_view failure = "Adding the computer's sound failed";

// Runs the mix, bounded as the save's gathering is: a mix whose file stops growing for
// `bounds.stall`, or that outlasts `bounds.base` plus a second for every `bounds.bytes_a_second`
// of its inputs, is ended, so a stalled disk never holds the save.
Result<void> run_bounded(const fs::path& ffmpeg, const std::vector<std::string>& args, const fs::path& temp,
                         uintmax_t input_bytes, const MixBounds& bounds) {
    auto command = tools::command(ffmpeg);
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.input = base::process::In::Null;
    command.output = base::process::Out::Null;
    command.error = base::process::Out::Collect;
    auto child = base::process::spawn(command);
    if (!child) return std::unexpected(context("Starting ffmpeg", failed(child.error())));
    const auto total = base::growth_watch::total_for(bounds.base, input_bytes, bounds.bytes_a_second);
    auto gave_up = base::growth_watch::watch(*child, temp, {bounds.stall, total});
    auto done = base::process::wait(*child);
    if (gave_up) return std::unexpected(failed(*gave_up));
    if (!done) return std::unexpected(failed(done.error()));
    if (!done->ok()) return std::unexpected(failed(error_text(done->error)));
    return {};
}

}  // namespace

std::string system_sound(double offset, size_t tracks) {
    // Every track of the sound file is heard: the microphone's and the computer's.
    std::string out;
    if (tracks < 2) {
        out = "[1:a:0]aresample=async=1:first_pts=0";
    } else {
        for (size_t k = 0; k < tracks; ++k)
            out += "[1:a:" + std::to_string(k) + "]aresample=async=1:first_pts=0[s" + std::to_string(k) + "];";
        for (size_t k = 0; k < tracks; ++k) out += "[s" + std::to_string(k) + "]";
        out += "amix=inputs=" + std::to_string(tracks) + ":duration=longest:normalize=0";
    }
    if (offset > 0) out += ",adelay=delays=" + milliseconds(offset) + ":all=1";
    else if (offset < 0) out += ",atrim=start=" + fixed(-offset, 6) + ",asetpts=PTS-STARTPTS";
    return out;
}

std::string mix_graph(size_t tracks, double offset, size_t sound_tracks) {
    if (tracks == 0) return system_sound(offset, sound_tracks) + ",apad[a]";
    return source(0, tracks) + "[m];" + system_sound(offset, sound_tracks) +
           "[s];[m][s]amix=inputs=2:duration=first:normalize=0[a]";
}

Result<void> mix_in(const fs::path& recording, const fs::path& sound_file, double offset, const MixBounds& bounds) {
    const fs::path temp = recording.parent_path() / mixing_name;
    // Held while ffmpeg writes it: a copy nobody holds is a killed mix's leftover. Whatever is
    // not a regular file under the name is refused before ffmpeg could write through it.
    auto held = base::working_files::hold(temp);
    if (!held) return std::unexpected(context(std::string(failure), failed(held.error().text)));
    std::error_code ec;
    auto mixed = [&]() -> Result<void> {
        fs::path ffmpeg = TRY(ensure_ffmpeg([](float) {}, [] { return false; }));
        // Reading a file's tracks writes nothing to watch: it gets twice the stall's time, which
        // a busy computer's ffmpeg needs to start.
        const auto ask = std::chrono::duration_cast<std::chrono::milliseconds>(2 * bounds.stall);
        size_t tracks = TRY(audio_tracks(ffmpeg, recording, ask));
        size_t sound_tracks = TRY(audio_tracks(ffmpeg, sound_file, ask));
        if (sound_tracks == 0) return std::unexpected(failed(paths::text_of(sound_file) + " holds no sound"));
        TRY_VOID(run_bounded(ffmpeg,
                             {"-v", "error", "-nostdin", "-y", "-i", recording.string(), "-i", sound_file.string(),
                              "-filter_complex", mix_graph(tracks, offset, sound_tracks), "-map", "0:v:0", "-map",
                              "[a]", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest", temp.string()},
                             temp, base::files::size_of(recording) + base::files::size_of(sound_file), bounds));
        // A recording killed before its first picture holds a picture stream without a frame:
        // ffmpeg leaves it out and cuts the sound to nothing. The sound file must outlive that.
        if (TRY(video_tracks(ffmpeg, temp, ask)) == 0)
            return std::unexpected(failed(paths::text_of(recording) + " has no picture to put the sound with"));
        return {};
    }();
    if (!mixed) {
        // Only the file this mix made: whatever was put in its place stays.
        if (base::file_lock::still_at(*held, temp)) fs::remove(temp, ec);
        return std::unexpected(context(std::string(failure), mixed.error()));
    }
    auto moved = base::working_files::move_into_place(*held, temp, recording);
    if (!moved) return std::unexpected(context(std::string(failure), failed(moved.error().text)));
    // Only now is its sound in the take.
    fs::remove(sound_file, ec);
    return {};
}

void remove_abandoned(const fs::path& folder) {
    base::working_files::remove_abandoned(
        folder, [](std::string_view name) { return name == mixing_name; },
        [](std::string_view name) { return std::string(name); });
}

}  // namespace quillora_export::sound

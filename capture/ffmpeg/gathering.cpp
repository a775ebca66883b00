#include "capture/ffmpeg/gathering.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/growth_watch.h"
#include "base/working_files.h"
#include "capture/ffmpeg/command.h"

namespace quillora_capture::ffmpeg::gathering {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A copy whose file stops growing this long is held by a stalled disk.
constexpr auto stall_limit = 5s;
// However it grows, the copy ends by this time plus a second for every 25 MB of the movie: a
// slow disk leaves the fragments as they are rather than hold the save.
constexpr auto base_limit = 20s;
constexpr double bytes_a_second = 25e6;

}  // namespace

std::vector<std::string> arguments(const fs::path& file, const std::optional<fs::path>& sound, double length,
                                   std::optional<double> frame_step, const fs::path& temp, double sound_from) {
    std::vector<std::string> a = {"-v", "error", "-nostdin", "-y", "-i", file.string()};
    if (sound && sound_from > 0) {
        // The copy keeps the sound from its first packet at or after the picture's time 0.
        char from[32];
        std::snprintf(from, sizeof from, "%.6f", sound_from);
        a.insert(a.end(), {"-ss", from});
    }
    if (sound) a.insert(a.end(), {"-i", sound->string()});
    a.insert(a.end(), {"-map", "0"});
    if (sound) {
        // From the picture's time 0 on, the sound is the picture's; what it holds past its end is left out.
        char t[32];
        std::snprintf(t, sizeof t, "%.6f", length);
        a.insert(a.end(), {"-map", "1:a", "-t", t});
    }
    a.insert(a.end(), {"-c", "copy"});
    if (frame_step) {
        // The fragments' frames come without their lengths. Every frame but the last has its
        // length from the next one's time; the copy would give the last one the mean time between
        // frames, which runs a busy grab's movie past the take's length by that less a step (0.06 s
        // when the grab keeps a third of the frames), so the last one's is set: a step, as the
        // fragments have it. The times are named as they are, as the filter otherwise gives every
        // frame its decoding time to show.
        char d[96];
        std::snprintf(d, sizeof d, "setts=pts=PTS:dts=DTS:duration=%.9f/TB", *frame_step);
        a.insert(a.end(), {"-bsf:v", d});
    }
    a.insert(a.end(), {"-f", "mov", temp.string()});
    return a;
}

// The movie is written in fragments, so that a killed recording keeps what reached the disk. The
// webview's player reads a fragmented movie through before it shows its first frame, which leaves
// a long take black in the editor: once the movie is whole, its fragments are gathered under one
// index (the streams copied, each packet at its time).
bool gather(const fs::path& ffmpeg, const fs::path& file, const std::optional<fs::path>& sound, double length,
            std::optional<double> frame_step, double sound_from) {
    const fs::path temp = file.parent_path() / working_name;
    // Held while ffmpeg writes it, so a later launch knows a leftover of a killed save from this one.
    auto held = base::working_files::hold(temp);
    if (!held) return false;
    base::process::Command c = ffmpeg_command(ffmpeg);
    auto args = arguments(file, sound, length, frame_step, temp, sound_from);
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.error = base::process::Out::Null;
    auto child = base::process::spawn(c);
    bool ended = false;
    if (child) {
        const auto total = base::growth_watch::total_for(base_limit, base::files::size_of(file), bytes_a_second);
        ended = !base::growth_watch::watch(*child, temp, {stall_limit, total});
    }
    auto done = child ? base::process::wait(*child) : base::Result<base::process::Finished>(std::unexpected(child.error()));
    if (ended && done && done->ok() && base::files::size_of(temp) > 0 && base::working_files::move_into_place(*held, temp, file))
        return true;
    base::working_files::let_go(std::move(*held), temp);
    return false;
}

void remove_abandoned(const std::filesystem::path& folder) {
    base::working_files::remove_abandoned(
        folder, [](std::string_view name) { return name == working_name; },
        [](std::string_view name) { return std::string(name); });
}

}  // namespace quillora_capture::ffmpeg::gathering

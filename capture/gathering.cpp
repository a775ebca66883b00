#include "capture/gathering.h"

#include <string>

#include "base/working_files.h"
#include "capture/ffmpeg_command.h"

namespace quillora_capture::gathering {
namespace fs = std::filesystem;

// The movie is written in fragments, so that a killed recording keeps what reached the disk. The
// webview's player reads a fragmented movie through before it shows its first frame, so a long
// take stayed black in the editor until its compaction rewrote it: once the movie is whole, its
// fragments are gathered under one index (the streams copied, each packet at its time). Where
// that fails, the fragments stay as they are, a movie all the same.
void gather(const fs::path& ffmpeg, const fs::path& file) {
    const fs::path temp = file.parent_path() / working_name;
    // Held while ffmpeg writes it, so a later launch knows a leftover of a killed save from this one.
    auto held = base::working_files::hold(temp);
    if (!held) return;
    base::process::Command c = platform::ffmpeg_command(ffmpeg);
    c.argv.insert(c.argv.end(), {"-v", "error", "-nostdin", "-y", "-i", file.string(), "-map", "0", "-c", "copy",
                                 "-f", "mov", temp.string()});
    auto done = base::process::run(c);
    std::error_code ec;
    if (done && done->ok() && fs::file_size(temp, ec) > 0 && !ec && base::working_files::move_into_place(*held, temp, file))
        return;
    base::working_files::let_go(std::move(*held), temp);
}

void remove_abandoned(const std::filesystem::path& folder) {
    base::working_files::remove_abandoned(
        folder, [](std::string_view name) { return name == working_name; },
        [](std::string_view name) { return std::string(name); });
}

}  // namespace quillora_capture::gathering

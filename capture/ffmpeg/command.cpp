#include "capture/ffmpeg/command.h"

namespace quillora_capture::ffmpeg {

base::process::Command ffmpeg_command(const std::filesystem::path& ffmpeg) {
    base::process::Command c;
    // ffmpeg ends with the application: the parent-death signal follows the spawning thread,
    // which is the engine's, living as long as the application.
    if (auto setpriv = base::process::find_program("setpriv"))
        c.argv = {setpriv->string(), "--pdeathsig", "INT", "--"};
    c.argv.push_back(ffmpeg.string());
    c.error = base::process::Out::Collect;
    // A terminal's Ctrl+C reaches the foreground group, the application's: ffmpeg is stopped by
    // the application, which then still has a file to finish.
    c.own_group = true;
    return c;
}

}  // namespace quillora_capture::ffmpeg

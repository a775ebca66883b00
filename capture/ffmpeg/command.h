#pragma once
// How every recording ffmpeg is started.
#include <filesystem>

#include "base/process.h"

namespace quillora_capture::ffmpeg {

// ffmpeg dies with the thread that starts it, leads a process group of its own and has its error
// output collected.
base::process::Command ffmpeg_command(const std::filesystem::path& ffmpeg);

}  // namespace quillora_capture::ffmpeg

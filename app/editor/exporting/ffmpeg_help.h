#pragma once
// How to install ffmpeg by hand, shown under an error whenever ffmpeg could be neither found nor
// downloaded (the export panel, the music and pauses panels). The caller draws the error above
// it and its own retry button below.
#include <string_view>

#include "ui/ui.h"

namespace quillora::ffmpeg_help {

inline constexpr std::string_view install_command = "sudo apt install ffmpeg";
// ffmpeg's download page, opened in the person's browser.
inline constexpr std::string_view download_page = "https://ffmpeg.org/download.html";

ui::Node FfmpegHelp();

}  // namespace quillora::ffmpeg_help

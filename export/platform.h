#pragma once
// What the export needs to know of the operating system: its video encoders and which static
// ffmpeg build runs here. platform_linux.cpp implements it.
#include <string>
#include <vector>

namespace quillora_export::platform {

struct Encoder {
    std::string name;                // the value of "-c:v"
    std::vector<std::string> extra;  // right after the name
};

// The H.264 encoder of the export; the caller adds profile and bit rate.
Encoder h264();
// The HEVC encoder of compaction, with its quality setting.
Encoder hevc();

// The operating system and processor words of the download site's address ("linux", "amd64").
struct Build {
    std::string os;
    std::string arch;
};
Build ffmpeg_build();

}  // namespace quillora_export::platform

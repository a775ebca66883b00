#pragma once
// What the export needs to know of the operating system: its video encoders, which static
// ffmpeg build runs here and how background work yields the processor. platform_linux.cpp implements it.
#include <string>
#include <vector>

#include "base/process.h"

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

// Lowers the calling thread to the idle scheduling class (nice 19 where that is refused);
// false when neither was allowed.
bool lower_this_thread();
// Starts the command so that it, and every thread it makes, only runs on processor time nobody
// else wants; the caller's own priority stays as it was.
base::Result<base::process::Child> spawn_idle(const base::process::Command& command);

}  // namespace quillora_export::platform

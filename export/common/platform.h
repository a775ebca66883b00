#pragma once
// What the export needs to know of the operating system: its video encoders, which static
// ffmpeg build runs here, and how background work yields the processor or stops for a while.
// platform_linux.cpp implements it.
#include <functional>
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

// Lowers the calling thread to the idle scheduling class (nice 19 where that is refused);
// false when neither was allowed.
bool lower_this_thread();
// Runs `work` on a thread of its own at that priority and waits for it, so that what it starts
// (and every thread that makes) only runs on processor time nobody else wants; the caller's own
// priority stays as it was.
void run_lowered(const std::function<void()>& work);

// Stops a child process where it is, every thread of it, until resumed; a stopped process
// still dies of SIGKILL (the end of its parent, a time-out). The child must not have been
// reaped yet, so that the pid is still its own.
void pause(int pid);
void resume(int pid);

}  // namespace quillora_export::platform

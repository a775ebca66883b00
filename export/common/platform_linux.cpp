#include "export/common/platform.h"

#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

namespace quillora_export::platform {

// Software encoders: Debian's ffmpeg has no hardware encoder that works on every machine.
Encoder h264() { return {"libx264", {"-preset", "veryfast"}}; }

// x265 writes its own banner and statistics unless told otherwise. "faster" keeps nearly all of
// the size win of slower presets at a fraction of the processor time.
Encoder hevc() { return {"libx265", {"-crf", "28", "-preset", "faster", "-x265-params", "log-level=error"}}; }

Build ffmpeg_build() {
#if defined(__aarch64__)
    return {"linux", "arm64"};
#else
    return {"linux", "amd64"};
#endif
}

bool lower_this_thread() {
    sched_param none{};
    if (::sched_setscheduler(0, SCHED_IDLE, &none) == 0) return true;
    // Some sandboxes refuse scheduling classes; the lowest nice value still yields to everyone.
    return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19) == 0;
}

void run_lowered(const std::function<void()>& work) {
    // Scheduling class and nice value are per thread and inherited by what a thread starts, so
    // the work runs on a lowered thread of its own, never the caller's. The thread lasts as long
    // as the work: a child tied to the thread that started it lives on until it is waited for.
    std::thread([&] {
        lower_this_thread();
        work();
    }).join();
}

void pause(int pid) {
    if (pid > 0) ::kill(pid, SIGSTOP);
}

void resume(int pid) {
    if (pid > 0) ::kill(pid, SIGCONT);
}

}  // namespace quillora_export::platform

// The writer's watchdog: a recording whose ffmpeg stops making progress is ended as a dying
// recorder would end it.
#include <algorithm>
#include <csignal>
#include <optional>

#include "capture/ffmpeg/writer_state.h"

namespace quillora_capture::ffmpeg {

// The first frame waits for both ffmpegs to start, which takes longer on a busy computer.
constexpr auto first_frame_limit = std::chrono::seconds(15);

// Ends a stuck recording the way a recorder that dies ends it, so the take keeps what reached
// the disk: first the grab, after which a working encoder writes what it holds and closes the
// file; an encoder that doesn't is stuck itself and is killed, leaving the fragments written.
// A recording of sound alone is watched only once it was asked to stop: its sound may pause, and
// how long it stood still is kept.
void watch(WriterState& s) {
    using clock = std::chrono::steady_clock;
    const auto began = clock::now();
    long long seen = s.progress.load();
    auto since = began;
    std::optional<clock::time_point> stop_seen;
    auto moved = [&] {
        long long now = s.progress.load();
        if (now == seen) return false;
        seen = now;
        since = clock::now();
        return true;
    };
    for (;;) {
        if (s.wait_closed(std::chrono::milliseconds(100))) return;
        if (moved()) continue;
        if (s.stop_asked && !stop_seen) {
            // Finishing is given its time from the stop: what was asked of ffmpeg before it
            // (its start, and sound's inputs, which may open late) is no part of it.
            stop_seen = clock::now();
            since = std::max(since, *stop_seen);
        }
        if (!s.picture && !stop_seen) {
            // The sound's own stillness, which ends nothing: the sound server may stand.
            if (seen > 0) s.stood = std::max(s.stood, std::chrono::duration<double>(clock::now() - since).count());
            continue;
        }
        const auto now = clock::now();
        if (now - since < stall_limit) continue;
        // The first frame waits for the encoder's start, counted from its own start, also when
        // a stop came first: the frames grabbed meanwhile are still written.
        if (s.picture && seen == 0 && now - began < first_frame_limit) continue;
        break;
    }
    if (s.grabber.pid > 0 && !base::process::ended(s.grabber)) {
        ::kill(s.grabber.pid, SIGKILL);
        since = clock::now();
        for (;;) {
            if (s.wait_closed(std::chrono::milliseconds(100))) {
                s.hung = "the screen grab stopped responding";
                return;
            }
            if (!moved() && clock::now() - since >= drain_limit) break;
        }
    }
    s.hung = s.picture ? "the video encoder stopped responding" : "it stopped responding";
    ::kill(s.child.pid, SIGKILL);
}

}  // namespace quillora_capture::ffmpeg

#include "capture/ffmpeg/screen_ffmpeg.h"

#include <chrono>
#include <mutex>
#include <string>

#include "base/process.h"

namespace quillora_capture::ffmpeg {
namespace fs = std::filesystem;

std::optional<fs::path> screen_ffmpeg() {
    auto path = base::process::find_program("ffmpeg");
    if (!path) return std::nullopt;
    // Asking ffmpeg takes a noticeable part of a start; the answer holds while the file is the
    // same one.
    struct Known {
        fs::path path;
        fs::file_time_type changed;
        uintmax_t size = 0;
    };
    // Never destroyed: a recording's thread may start ffmpeg while the program ends.
    static std::mutex known_mutex;
    static auto& known = *new std::optional<Known>;
    std::error_code ec;
    auto changed = fs::last_write_time(*path, ec);
    auto size = fs::file_size(*path, ec);
    {
        std::lock_guard lock(known_mutex);
        if (!ec && known && known->path == *path && known->changed == changed && known->size == size) return path;
    }
    base::process::Command c;
    c.argv = {path->string(), "-hide_banner", "-nostdin", "-devices"};
    c.error = base::process::Out::Null;
    c.timeout = std::chrono::seconds(30);
    auto f = base::process::run(c);
    // Only a list without the grab says it is missing: a question a loaded machine left
    // unanswered is no reason to refuse to record, and the grab tells its own failure.
    if (!f || f->timed_out || f->signal != 0) return path;
    if (f->code != 0 || f->output.find(" x11grab ") == std::string::npos) return std::nullopt;
    if (!ec) {
        std::lock_guard lock(known_mutex);
        known = Known{*path, changed, size};
    }
    return path;
}

}  // namespace quillora_capture::ffmpeg

#include "base/movie_length.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <system_error>

#include "base/ffmpeg_text.h"
#include "base/process.h"

namespace base::movie_length {
namespace fs = std::filesystem;

namespace {

// More than a frame step at any rate we record, less than the one-second fragment a killed
// recording loses: an index this far beyond the frames counts frames that aren't there.
constexpr double cut_short_by = 0.1;

// The last "out_time_us=" of ffmpeg's progress lines, in seconds.
std::optional<double> last_progress_time(std::string_view progress) {
    constexpr std::string_view key = "out_time_us=";
    std::optional<double> last;
    for (size_t at = progress.find(key); at != std::string_view::npos; at = progress.find(key, at + 1)) {
        if (at > 0 && progress[at - 1] != '\n') continue;
        const char* first = progress.data() + at + key.size();
        long long us = 0;
        auto [end, ec] = std::from_chars(first, progress.data() + progress.size(), us);
        if (ec == std::errc() && end != first && us >= 0) last = double(us) / 1e6;
    }
    return last;
}

// Where the video's packets on disk end: ffmpeg copies them to nowhere, which reads the file
// without decoding it.
std::optional<double> frames_end(const fs::path& ffmpeg, const fs::path& file) {
    base::process::Command c;
    c.argv = {ffmpeg.string(), "-hide_banner", "-nostdin", "-v", "error", "-i", "file:" + file.string(),
              "-map", "0:v:0", "-c", "copy", "-f", "null", "-", "-progress", "pipe:1"};
    c.output = base::process::Out::Collect;
    c.error = base::process::Out::Null;
    // An hour of 5K is a few gigabytes to read; a stalled disk must not hold the caller for ever.
    c.timeout = std::chrono::minutes(5);
    auto f = base::process::run(c);
    if (!f || !f->ok()) return std::nullopt;
    return last_progress_time(f->output);
}

// Whether the file ends where its last top-level box does. The recorder writes each fragment
// whole (its index, then its frames) before the next, so a file that does is no cut-short one,
// however long its last frame stood: the demuxer can't tell a last frame's length, and its
// start is not where the take ends.
bool ends_at_a_box(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    const std::uintmax_t total = fs::file_size(file, ec);
    if (!in || ec) return false;
    std::uintmax_t at = 0;
    while (at < total) {
        if (total - at < 8) return false;
        unsigned char head[16];
        in.seekg(std::streamoff(at));
        if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
        std::uint64_t size = (std::uint64_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        if (size == 0) return true;  // a box that runs to the end of the file
        if (size == 1) {
            if (total - at < 16 || !in.read(reinterpret_cast<char*>(head + 8), 8)) return false;
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
        }
        if (size < 8 || size > total - at) return false;
        at += size;
    }
    return true;
}

}  // namespace

std::optional<double> indexed(const fs::path& ffmpeg, const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    base::process::Command c;
    // Without an output ffmpeg only describes the file and ends with an error status.
    c.argv = {ffmpeg.string(), "-hide_banner", "-nostdin", "-i", "file:" + file.string()};
    c.output = base::process::Out::Null;
    c.error = base::process::Out::Collect;
    c.timeout = std::chrono::seconds(30);
    auto f = base::process::run(c);
    return f ? base::ffmpeg_text::duration(f->error) : std::nullopt;
}

std::optional<double> cut_short(const fs::path& ffmpeg, const fs::path& file) {
    auto told = indexed(ffmpeg, file);
    if (!told) return std::nullopt;
    if (ends_at_a_box(file)) return told;
    auto frames = frames_end(ffmpeg, file);
    if (frames && *frames + cut_short_by < *told) return *frames;
    return told;
}

}  // namespace base::movie_length

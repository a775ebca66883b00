#pragma once
// What ffprobe and ffmpeg say about an exported file, for checking exports.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/process.h"

namespace export_probe {

// "key=value" lines of the first stream of a kind ("v" or "a"), with its frames counted; empty
// when there is no such stream.
inline std::map<std::string, std::string> stream(const std::filesystem::path& file, const std::string& kind) {
    auto done = base::process::run(
        {.argv = {"ffprobe", "-v", "error", "-count_frames", "-select_streams", kind + ":0", "-show_entries",
                  "stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt,sample_rate,duration",
                  "-of", "default=nw=1", file.string()}});
    std::map<std::string, std::string> fields;
    if (!done) return fields;
    size_t at = 0;
    const std::string& out = done->output;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
        at = end + 1;
    }
    return fields;
}

// How many streams of a kind ("v" or "a") the file holds.
inline size_t count(const std::filesystem::path& file, const std::string& kind) {
    auto done = base::process::run({.argv = {"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                                             "stream=index", "-of", "csv=p=0", file.string()}});
    if (!done || !done->ok()) return 0;
    size_t lines = 0;
    for (char c : done->output) lines += c == '\n';
    return lines;
}

// Frame `index` of the file as 8-bit RGB.
inline std::vector<uint8_t> rgb_frame(const std::filesystem::path& file, int index) {
    auto done = base::process::run(
        {.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-vf",
                  "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                  "rgb24", "-"}});
    if (!done || !done->ok()) return {};
    return {done->output.begin(), done->output.end()};
}

}  // namespace export_probe

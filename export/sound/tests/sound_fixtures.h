#pragma once
// Small media files made with ffmpeg's generated sources for the sound tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/process.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/ffmpeg/tools.h"

namespace quillora_export::sound_fixtures {

inline std::filesystem::path ffmpeg_path() {
    static const auto found = ffmpeg();
    return found.value_or("ffmpeg");
}

// Runs ffmpeg with the arguments; answers the finished run (a start failure gives code -1).
inline base::process::Finished ffmpeg_run(const std::vector<std::string>& args) {
    auto c = tools::command(ffmpeg_path());
    c.argv.insert(c.argv.end(), {"-v", "error", "-nostdin", "-y"});
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    auto r = base::process::run(c);
    return r ? *r : base::process::Finished{};
}

// Makes `out` from the arguments; fails the test when ffmpeg does.
inline void make(const std::filesystem::path& out, std::vector<std::string> args) {
    args.push_back(out.string());
    auto r = ffmpeg_run(args);
    ASSERT_TRUE(r.ok()) << r.error;
}

// A small video of `seconds` with `tracks` sine sound tracks of different pitch, PCM in .mov.
inline void recording(const std::filesystem::path& out, int tracks, double seconds = 4) {
    std::string d = std::to_string(seconds);
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=" + d};
    for (int k = 0; k < tracks; ++k)
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=f=" + std::to_string(300 + 200 * k) + ":sample_rate=48000:duration=" + d});
    for (int k = 0; k <= tracks; ++k) args.insert(args.end(), {"-map", std::to_string(k)});
    args.insert(args.end(), {"-c:v", "mpeg4", "-c:a", "pcm_s16le"});
    make(out, args);
}

// The streams of a file as ffprobe's "codec_name,codec_type,codec_tag_string,duration" lines.
inline std::vector<std::string> streams(const std::filesystem::path& file) {
    base::process::Command c{{"ffprobe", "-v", "error", "-show_entries",
                              "stream=codec_type,codec_name,codec_tag_string,duration", "-of", "csv=p=0",
                              file.string()}};
    auto r = base::process::run(c);
    std::vector<std::string> lines;
    if (!r) return lines;
    std::string line;
    for (char ch : r->output) {
        if (ch == '\n') lines.push_back(std::exchange(line, {}));
        else line += ch;
    }
    return lines;
}

}  // namespace quillora_export::sound_fixtures

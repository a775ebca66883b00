#pragma once
// Recordings and songs made with ffmpeg's generators: a 20 s tone with
// silences from 5 to 8 s and 12 to 14 s, the same under steady white noise, one without sound,
// and two 30 s songs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/process.h"

namespace editor_test {

namespace sound_media {

inline const char* const tone =
    "aevalsrc=exprs='0.5*sin(2*PI*440*t)*not(between(t,5,8))*not(between(t,12,14))':s=48000:d=20";
inline const char* const noisy =
    "aevalsrc=exprs='0.5*sin(2*PI*440*t)*not(between(t,5,8))*not(between(t,12,14))+0.02*(2*random(0)-1)':s=48000:d=20";

inline void ffmpeg(const std::vector<std::string>& args, const std::filesystem::path& out) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-y"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.argv.push_back(out.string());
    auto r = base::process::run(c);
    ASSERT_TRUE(r && r->ok()) << (r ? r->error : r.error().text);
}

inline void recording(const std::filesystem::path& out, const char* sound) {
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=20"};
    if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", sound, "-c:a", "aac"});
    args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-f", "mov"});
    ffmpeg(args, out);
}

}  // namespace sound_media

// Makes "tone.mov", "noisy.mov", "silent.mov", "Theme.mp3" and "Other.wav" in `folder`.
inline void make_media(const std::filesystem::path& folder) {
    sound_media::recording(folder / "tone.mov", sound_media::tone);
    sound_media::recording(folder / "noisy.mov", sound_media::noisy);
    sound_media::recording(folder / "silent.mov", nullptr);
    sound_media::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=30", "-c:a", "libmp3lame"}, folder / "Theme.mp3");
    sound_media::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=550:duration=30"}, folder / "Other.wav");
}

}  // namespace editor_test

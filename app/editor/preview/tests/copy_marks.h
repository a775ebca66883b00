#pragma once
// A take marked at known instants, and where its marks fall in a movie made from it, read back
// with ffprobe and ffmpeg: at each mark the picture turns white for three frames and every sound
// track sounds a burst of its own pitch over the same 0.1 s, so a copy that shifts its sound
// against its picture shows it as a burst away from its white frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace copy_marks {

// The burst a track whose tone is `tone` Hz sounds at each mark: far above every tone, so each
// track's burst is measured apart from the tones and from the other tracks' bursts.
inline int burst_hz(int tone) { return 8 * tone; }
// How long a mark lasts: three frames at 30 frames a second, and the bursts as long.
inline constexpr double mark_length = 0.1;

namespace detail {

inline base::Result<std::string> output_of(std::vector<std::string> argv) {
    base::process::Command c;
    c.argv = std::move(argv);
    c.timeout = std::chrono::seconds(120);
    auto done = base::process::run(c);
    if (!done) return std::unexpected(done.error());
    if (!done->ok()) return base::fail(c.argv[0] + " failed: " + base::process::describe(*done));
    return std::move(done->output);
}

}  // namespace detail

// Writes `file`: `seconds` of a small testsrc2 picture at 30 frames a second and a sound track for
// each of `tones` (Hz, at 1/8 of full scale), marked at each of `marks` (seconds, on a frame).
inline base::Result<void> make_marked_take(const std::filesystem::path& file, double seconds,
                                           const std::vector<int>& tones, const std::vector<double>& marks) {
    const std::string length = std::to_string(seconds);
    // Sums of between(t, …), 1 within a mark: the picture's from just before its first frame, so
    // a frame's time a hair early still counts.
    std::string flashes = "0", bursts = "0";
    for (double m : marks) {
        flashes += "+between(t," + std::to_string(m - 0.01) + "," + std::to_string(m + mark_length - 0.01) + ")";
        bursts += "+between(t," + std::to_string(m) + "," + std::to_string(m + mark_length) + ")";
    }
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi",
                                      "-i", "testsrc2=size=160x90:rate=30:duration=" + length};
    for (int hz : tones)
        argv.insert(argv.end(), {"-f", "lavfi", "-i",
                                 "aevalsrc='0.125*sin(2*PI*" + std::to_string(hz) + "*t)+0.125*sin(2*PI*" +
                                     std::to_string(burst_hz(hz)) + "*t)*(" + bursts + ")':s=48000:d=" + length});
    for (size_t i = 0; i <= tones.size(); ++i) argv.insert(argv.end(), {"-map", std::to_string(i)});
    argv.insert(argv.end(), {"-vf", "drawbox=color=white:t=fill:enable='" + flashes + "'", "-c:v", "libx264",
                             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", length,
                             file.string()});
    TRY_VOID(detail::output_of(std::move(argv)));
    return {};
}

struct Mark {
    double flash;                               // the first white frame's time
    std::vector<std::optional<double>> bursts;  // each burst's onset, none when not heard near it
};

struct Marks {
    double video_start = 0, audio_start = 0;  // the streams' start times
    std::vector<Mark> marks;                  // in the order the flashes show
};

// The marks of `movie`'s picture and first sound track, which holds the bursts of `burst_hz`. A
// frame is white where its mean luma passes 200 (white is 235, testsrc2's pictures average far
// below); a burst starts where its level, over 20 ms, first reaches half its loudest, looked for
// within a second of a flash.
inline base::Result<Marks> marks_in(const std::filesystem::path& movie, const std::vector<int>& burst_hz) {
    using detail::output_of;
    Marks found;
    auto starts = TRY(output_of({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time", "-of",
                                 "csv=p=0", movie.string()}));
    bool video = false, audio = false;
    std::istringstream lines(starts);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const std::string kind = line.substr(0, comma);
        const double at = std::strtod(line.c_str() + comma + 1, nullptr);
        if (kind == "video" && !video) found.video_start = at, video = true;
        if (kind == "audio" && !audio) found.audio_start = at, audio = true;
    }
    if (!video || !audio) return base::fail("The movie lacks a picture or a sound: " + starts);

    // Each frame's time, and its mean luma from an 8 × 8 grey copy, in the same order.
    auto times = TRY(output_of({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                                "-of", "csv=p=0", movie.string()}));
    auto grey = TRY(output_of({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map", "0:v:0", "-fps_mode",
                               "passthrough", "-vf", "scale=8:8,format=gray", "-f", "rawvideo", "pipe:1"}));
    std::vector<double> frame_at;
    std::istringstream t(times);
    for (std::string line; std::getline(t, line);)
        if (!line.empty()) frame_at.push_back(std::strtod(line.c_str(), nullptr));
    if (grey.size() != frame_at.size() * 64)
        return base::fail("The movie's frames and their times differ in number: " + std::to_string(grey.size() / 64) +
                          " and " + std::to_string(frame_at.size()));
    bool white_before = false;
    for (size_t i = 0; i < frame_at.size(); ++i) {
        double sum = 0;
        for (size_t k = 0; k < 64; ++k) sum += static_cast<unsigned char>(grey[i * 64 + k]);
        const bool white = sum / 64 > 200;
        if (white && !white_before) found.marks.push_back({frame_at[i], {}});
        white_before = white;
    }

    constexpr int rate = 48000;
    auto pcm = TRY(output_of({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map", "0:a:0", "-ac", "1",
                              "-ar", std::to_string(rate), "-f", "s16le", "pipe:1"}));
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    // Each burst's level over Hann windows of 20 ms, 5 ms apart; a window's time is its middle,
    // where a burst's rising edge brings it to half.
    constexpr size_t width = rate / 50, hop = rate / 200;
    std::vector<double> hann(width);
    for (size_t i = 0; i < width; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(width));
    for (int hz : burst_hz) {
        std::vector<std::complex<double>> turn(width);
        for (size_t i = 0; i < width; ++i) turn[i] = std::polar(hann[i], -2 * std::numbers::pi * hz * double(i) / rate);
        std::vector<double> level;
        for (size_t at = 0; at + width <= samples.size(); at += hop) {
            std::complex<double> sum;
            for (size_t i = 0; i < width; ++i) sum += double(samples[at + i]) * turn[i];
            level.push_back(std::abs(sum));
        }
        // A burst below a thousandth of full scale counts as not heard: what is left there is leakage.
        const double loudest = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
        const bool heard = loudest > 0.001 * 32768 * double(width) / 4;
        for (auto& m : found.marks) {
            std::optional<double> onset;
            for (size_t k = 0; k < level.size() && !onset; ++k) {
                const double at = found.audio_start + double(k * hop + width / 2) / rate;
                if (heard && std::abs(at - m.flash) <= 1 && level[k] >= loudest / 2) onset = at;
            }
            m.bursts.push_back(onset);
        }
    }
    return found;
}

}  // namespace copy_marks

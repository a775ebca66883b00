#pragma once
// The encoder of an export: composed RGBA frames on standard input become an H.264 MP4 with the
// recording's sound, or an animated GIF made in two passes over the frames, a palette first.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillora_export {

// Not burned: "scale=out_color_matrix=bt709:out_range=tv"; burned: the subtitles filter on
// "captions.srt" in the working folder, then the same scale.
std::string video_filter(bool burned);

// The platform's H.264 encoder, profile high, at a tenth of a bit per pixel and frame, at least
// 2 Mbit/s.
std::vector<std::string> video_codec(uint32_t width, uint32_t height, uint32_t fps);

// Frames arrive as planar 4:2:0 (the pump's Layout::Yuv420p).
struct Mp4 {
    uint32_t width = 0, height = 0, fps = 1;
    std::filesystem::path recording;            // input 1
    std::vector<std::filesystem::path> songs;   // inputs 2, 3 …, one per placed piece
    // Hands ffmpeg the sound graph ending in "[aout]"; empty without one.
    std::vector<std::string> sound_graph;
    bool muted = false;
    bool burned = false;
    std::filesystem::path output;
};
std::vector<std::string> mp4_args(const Mp4& mp4);

// First pass: the frames' palette written as a picture.
std::vector<std::string> gif_palette_args(uint32_t width, uint32_t height, uint32_t fps,
                                          const std::filesystem::path& palette);
// Second pass: the frames mapped onto that palette, looping for ever.
std::vector<std::string> gif_args(uint32_t width, uint32_t height, uint32_t fps, const std::filesystem::path& palette,
                                  const std::filesystem::path& output);

}  // namespace quillora_export

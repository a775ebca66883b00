#include "export/pump/encode.h"

#include <algorithm>

#include "export/common/platform.h"

namespace quillora_export {

namespace {

constexpr const char* caption_style =
    "FontName=Arial,FontSize=16,Bold=1,PrimaryColour=&H00FFFFFF,OutlineColour=&H66000000,"
    "BackColour=&H66000000,BorderStyle=3,Outline=6,Shadow=0,MarginV=22";

// Raw frames on standard input; no "-nostdin", since that input carries them.
std::vector<std::string> frames_in(uint32_t width, uint32_t height, uint32_t fps, const char* layout = "rgba") {
    return {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", layout,
            "-s", std::to_string(width) + "x" + std::to_string(height), "-r", std::to_string(fps), "-i", "-"};
}

void append(std::vector<std::string>& to, std::initializer_list<std::string> more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The captions drawn straight onto the frames in the format they arrive in.
std::string subtitles() { return "subtitles=captions.srt:force_style='" + std::string(caption_style) + "'"; }

}  // namespace

std::string video_filter(bool burned) {
    const std::string scale = "scale=out_color_matrix=bt709:out_range=tv";
    if (!burned) return scale;
    return subtitles() + "," + scale;
}

std::vector<std::string> video_codec(uint32_t width, uint32_t height, uint32_t fps) {
    const uint64_t rate = std::max<uint64_t>(uint64_t{width} * height * fps / 10, 2000000);
    auto encoder = platform::h264();
    std::vector<std::string> args{"-c:v", encoder.name};
    args.insert(args.end(), encoder.extra.begin(), encoder.extra.end());
    append(args, {"-profile:v", "high", "-b:v", std::to_string(rate)});
    return args;
}

std::vector<std::string> mp4_args(const Mp4& m) {
    // The pump sends planar BT.709 frames already, so nothing converts them again.
    auto args = frames_in(m.width, m.height, m.fps, "yuv420p");
    append(args, {"-i", m.recording.string()});
    for (const auto& song : m.songs) append(args, {"-i", song.string()});
    if (!m.sound_graph.empty()) {
        args.insert(args.end(), m.sound_graph.begin(), m.sound_graph.end());
        append(args, {"-map", "0:v:0", "-map", "[aout]"});
    }
    else if (m.muted) append(args, {"-map", "0:v:0"});
    else append(args, {"-map", "0:v:0", "-map", "1:a:0?"});
    // No scale after the captions: it would read the BT.709 frames as BT.601 and shift every
    // colour, where the captions must change only the pixels they cover.
    if (m.burned) append(args, {"-vf", subtitles()});
    append(args, {"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                  "-color_range", "tv"});
    auto codec = video_codec(m.width, m.height, m.fps);
    args.insert(args.end(), codec.begin(), codec.end());
    append(args, {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", m.output.string()});
    return args;
}

std::vector<std::string> gif_palette_args(uint32_t width, uint32_t height, uint32_t fps,
                                          const std::filesystem::path& palette) {
    auto args = frames_in(width, height, fps);
    append(args, {"-vf", "palettegen=stats_mode=diff", "-update", "1", palette.string()});
    return args;
}

std::vector<std::string> gif_args(uint32_t width, uint32_t height, uint32_t fps, const std::filesystem::path& palette,
                                  const std::filesystem::path& output) {
    auto args = frames_in(width, height, fps);
    append(args, {"-i", palette.string(), "-filter_complex",
                  "[0:v][1:v]paletteuse=dither=bayer:bayer_scale=4:diff_mode=rectangle", "-loop", "0",
                  output.string()});
    return args;
}

}  // namespace quillora_export

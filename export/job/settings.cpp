/*
 * Holds the sizes and rates each format accepts, the text forms of the options, and the paths of
 * the caption files that belong to a video.
 */
#include "export/job/settings.h"

#include "export/common/paths.h"

namespace quillora_export {

std::string_view label(Format format) { return format == Format::Gif ? "GIF" : "MP4"; }

std::string_view extension(Format format) { return format == Format::Gif ? "gif" : "mp4"; }

namespace {

constexpr std::array<uint32_t, 3> mp4_sizes{1920, 2560, 3840};
constexpr std::array<uint32_t, 3> gif_sizes{640, 960, 1280};
constexpr std::array<uint32_t, 2> mp4_rates{30, 60};
constexpr std::array<uint32_t, 3> gif_rates{10, 15, 24};

}  // namespace

// The span points into a constant table that lives as long as the program, so callers may keep it.
std::span<const uint32_t> accepted_sizes(Format format) {
    if (format == Format::Gif) return gif_sizes;
    return mp4_sizes;
}

std::span<const uint32_t> accepted_rates(Format format) {
    if (format == Format::Gif) return gif_rates;
    return mp4_rates;
}

// An empty list gives "[]".
std::string listed(std::span<const uint32_t> values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + std::to_string(values[i]);
    return out + "]";
}

std::string_view key(Captions captions) {
    switch (captions) {
        case Captions::Files: return "files";
        case Captions::Burned: return "burned";
        case Captions::Off: break;
    }
    return "off";
}

// Compares against key() itself, so both directions share one spelling; the qualified call is
// needed because the parameter hides the function.
std::optional<Captions> captions_from_key(std::string_view key) {
    for (auto c : {Captions::Off, Captions::Files, Captions::Burned})
        if (key == quillora_export::key(c)) return c;
    return std::nullopt;
}

// Only the last extension goes: "demo 1.25x.mp4" gives "demo 1.25x.srt", "demo 1.25x.vtt" and
// "demo 1.25x.chapters.txt". Callers pair two such arrays by index, so the order must stay.
std::array<std::filesystem::path, 3> caption_files(const std::filesystem::path& video) {
    auto srt = video, vtt = video, chapters = video;
    srt.replace_extension("srt");
    vtt.replace_extension("vtt");
    chapters.replace_filename(paths::text_of(video.stem()) + ".chapters.txt");
    return {srt, vtt, chapters};
}

}  // namespace quillora_export

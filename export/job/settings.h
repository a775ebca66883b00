#pragma once
// The export's options and the caption files it writes beside a video.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillora_export {

enum class Format { Mp4, Gif };

// Files: SubRip, WebVTT and (with three chapters or more) a chapter list beside the video;
// Burned: the same files, and the captions drawn into the picture.
enum class Captions { Off, Files, Burned };

// Never stored in a file: the export panel keeps one, the tool server builds one.
struct Settings {
    uint32_t width = 1920;  // the height follows from the frame shape
    uint32_t fps = 30;      // the pipeline works with max(fps, 1)
    Captions captions = Captions::Off;
    Format format = Format::Mp4;
    bool muted = false;
    bool operator==(const Settings&) const = default;
};

// "MP4", "GIF".
std::string_view label(Format format);
// "mp4", "gif": lower case, no dot.
std::string_view extension(Format format);

// What an export may ask for: sizes are pixels along the longer side, rates frames per second,
// each list in the order messages and the tool descriptions name them.
std::span<const uint32_t> accepted_sizes(Format format);
std::span<const uint32_t> accepted_rates(Format format);
// The numbers as "[1920, 2560, 3840]".
std::string listed(std::span<const uint32_t> values);

// "off", "files", "burned".
std::string_view key(Captions captions);
// Exactly one of the keys, in that letter case; none for anything else.
std::optional<Captions> captions_from_key(std::string_view key);

// The SubRip file, the WebVTT file and the chapter list of a video, in that order: the video
// path with its extension replaced by "srt" and "vtt", and "{stem}.chapters.txt" beside it.
std::array<std::filesystem::path, 3> caption_files(const std::filesystem::path& video);

}  // namespace quillora_export

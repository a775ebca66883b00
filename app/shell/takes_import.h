#pragma once
// Turning an outside video file into a take: ffmpeg tells its length and picture size, the file
// is copied into a new take folder named after it, and a fresh project is written. A failure
// after the folder was made removes the folder again.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillora::takes {

// What ffmpeg's description of a file tells the import.
struct Probe {
    double duration = 0;  // seconds
    uint32_t width = 0;   // of the picture as it is shown, rotation applied
    uint32_t height = 0;
    bool operator==(const Probe&) const = default;
};

// Reads ffmpeg's diagnostics ("-i" without an output); none unless there is a duration above 0
// and a picture size that is not 0.
std::optional<Probe> parse_probe(std::string_view diagnostics);

// Asks ffmpeg (at `ffmpeg`) about the file: "That file isn't a video ffmpeg can read." when it
// tells no length and picture size.
base::Result<Probe> probe_video(const std::filesystem::path& ffmpeg, const std::filesystem::path& file);
// How long ffmpeg may take to describe a file: a named pipe or a stalled network disk must not
// hold the caller for ever.
inline constexpr std::chrono::milliseconds probe_time_limit = std::chrono::minutes(2);
// What ffmpeg says about the file, for `parse_probe`. An error when ffmpeg couldn't be run or
// didn't end by itself (it ran past `limit` or was killed): what it said by then tells nothing.
base::Result<std::string> probe_text(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                     std::chrono::milliseconds limit = probe_time_limit);
inline constexpr std::string_view not_a_video = "That file isn't a video ffmpeg can read.";

// The name a take made from this file starts from: the file's stem cleaned of characters a take
// name can't hold, trimmed, without leading dots, at most 90 characters, else "Imported".
std::string base_name(const std::filesystem::path& file);

// The steps a test replaces.
struct ImportSteps {
    std::function<base::Result<std::filesystem::path>()> ffmpeg;  // finds the program
    std::function<base::Result<void>(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
};
ImportSteps default_import_steps();

// The new take's folder (absolute), or a message to show after the caller's own context.
base::Result<std::filesystem::path> import(const std::filesystem::path& file);
base::Result<std::filesystem::path> import(const std::filesystem::path& file, const std::filesystem::path& library,
                                           const ImportSteps& steps);

}  // namespace quillora::takes

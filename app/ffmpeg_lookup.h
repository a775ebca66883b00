#pragma once
// Finding the ffmpeg program on this machine: the application's own downloaded copy first, then
// PATH, then the usual install folders, then the copy kept by the maker's app Tarrowby.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillora::ffmpeg_lookup {

// "tools" in the data folder, where a downloaded ffmpeg lives.
std::filesystem::path tools_dir();

// The places looked at, in order, for a tools folder, a PATH value (none when unset) and the
// configuration folder (none when the system has none).
std::vector<std::filesystem::path> candidates(const std::filesystem::path& tools,
                                              std::optional<std::string_view> path_value,
                                              const std::optional<std::filesystem::path>& config);

// The first candidate that is a regular file (links followed); none when there is none.
std::optional<std::filesystem::path> find();
std::optional<std::filesystem::path> find(const std::vector<std::filesystem::path>& candidates);

// The found program, or an error to show as it stands.
base::Result<std::filesystem::path> ensure();

}  // namespace quillora::ffmpeg_lookup

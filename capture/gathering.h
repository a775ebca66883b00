#pragma once
// A finished recording's fragments are gathered under one index through a hidden working file
// beside it, moved over the recording when whole.
#include <filesystem>
#include <string_view>

namespace quillora_capture::gathering {

inline constexpr std::string_view working_name = ".indexing.mov";

// Gathers a whole movie's fragments under one index; where that fails, the fragments stay as
// they are, a movie all the same.
void gather(const std::filesystem::path& ffmpeg, const std::filesystem::path& file);

// Removes the take folder's working file when no running gathering holds it (its process was
// killed while saving).
void remove_abandoned(const std::filesystem::path& folder);

}  // namespace quillora_capture::gathering

#pragma once
// A finished recording's fragments are gathered under one index through a hidden working file
// beside it, moved over the recording when whole.
#include <filesystem>
#include <string_view>

namespace quillora_capture::gathering {

inline constexpr std::string_view working_name = ".indexing.mov";

// Removes the take folder's working file when no running gathering holds it (its process was
// killed while saving).
void remove_abandoned(const std::filesystem::path& folder);

}  // namespace quillora_capture::gathering

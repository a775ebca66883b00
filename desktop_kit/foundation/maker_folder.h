#pragma once
// The maker's folder "orvandel" in the user's configuration folder, shared by all of the
// maker's apps: the shared media library, hand-off files, dismissed notices, usage statistics.
#include <filesystem>
#include <optional>

namespace desktop_kit::maker_folder {

// None when the system has no configuration folder.
std::optional<std::filesystem::path> path();
std::filesystem::path path(const std::filesystem::path& config);

}  // namespace desktop_kit::maker_folder

#pragma once
// The application's data folder: settings, single-instance files, the webview's data and the
// downloaded tools live there.
#include <filesystem>
#include <optional>

namespace quillora {

// "Tarnwick" in the user's configuration folder; none when the system reports no such folder.
std::optional<std::filesystem::path> configured_data_dir();

// The same, or "Tarnwick" in the current folder without a configuration folder.
std::filesystem::path data_dir();

// The folder of the webview's data and of the single-instance files: the data folder.
inline std::filesystem::path webview_data_dir() { return data_dir(); }

}  // namespace quillora

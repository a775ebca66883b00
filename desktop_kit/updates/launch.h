#pragma once
// Starting the maker's apps and opening files for the person. On this system the maker's apps
// are programs named by their identifier on PATH, and files open through the desktop's opener
// ("xdg-open", or the program named by "ORVANDEL_OPENER"). Every start is detached: its own
// session, standard streams on the null device, never a zombie of ours.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace desktop_kit::launch {

// "Quillora", "Dunmire", "Fennoway"; any other identifier as it is.
std::string app_name(std::string_view id);

// Starts the app and waits until it is running; "<Name> isn't installed: get it at <page>."
// when it can't be started.
base::Result<void> open_app(std::string_view id);
base::Result<void> open_app(std::string_view id, std::string_view site);

// Opens a file or folder in its default app without waiting.
base::Result<void> open_file(const std::filesystem::path& path);
// Shows the folder holding a file or folder without waiting.
base::Result<void> reveal(const std::filesystem::path& path);

}  // namespace desktop_kit::launch

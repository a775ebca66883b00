/*
 * Appends the fixed name "orvandel" to a configuration folder, given or looked up; nothing here
 * creates the folder on disk.
 */
#include "desktop_kit/foundation/maker_folder.h"

#include "base/folders.h"

namespace desktop_kit::maker_folder {

std::filesystem::path path(const std::filesystem::path& config) { return config / "orvandel"; }

std::optional<std::filesystem::path> path() {
    auto config = base::folders::config();
    if (!config) return std::nullopt;
    return path(*config);
}

}  // namespace desktop_kit::maker_folder

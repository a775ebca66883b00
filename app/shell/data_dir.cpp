#include "app/shell/data_dir.h"

#include "base/folders.h"

namespace quillora {

// The folder keeps the name of earlier versions so existing settings and tools stay found.
constexpr const char* data_folder_name = "Tarnwick";

std::optional<std::filesystem::path> configured_data_dir() {
    auto config = base::folders::config();
    if (!config) return std::nullopt;
    return *config / data_folder_name;
}

std::filesystem::path data_dir() { return configured_data_dir().value_or(std::filesystem::path(data_folder_name)); }

}  // namespace quillora

#include "capture/gathering.h"

#include <string>

#include "base/working_files.h"

namespace quillora_capture::gathering {

void remove_abandoned(const std::filesystem::path& folder) {
    base::working_files::remove_abandoned(
        folder, [](std::string_view name) { return name == working_name; },
        [](std::string_view name) { return std::string(name); });
}

}  // namespace quillora_capture::gathering

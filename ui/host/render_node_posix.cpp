/*
 * Tells whether a directory holds a renderD entry this process may both read and write; a missing
 * or unreadable directory answers false.
 */
#include "ui/host/host.h"

#include <unistd.h>

#include <system_error>

namespace ui::host {

bool render_node_usable(const std::filesystem::path& dri) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

}  // namespace ui::host

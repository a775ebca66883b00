/*
 * Builds percent-encoded file addresses, either from a path as given or from this process's
 * descriptor of a file that held_file_url has opened.
 */
#include "ui/file_url.h"

#include <unistd.h>

namespace ui {

std::string file_url(const std::filesystem::path& file) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // Read as unsigned, so that bytes above 127, as in UTF-8 letters, still index hex from 0 to
    // 15.
    for (unsigned char c : std::filesystem::absolute(file).lexically_normal().string()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: "#" is byte 0x23, so it becomes "%23".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::shared_ptr<const HeldFile> held_file_url(const std::filesystem::path& file) {
    auto held = base::files::hold(file);
    if (!held) return nullptr;
    const std::string fd_path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(held->fd);
    return std::make_shared<const HeldFile>(HeldFile{file_url(fd_path), std::move(held)});
}

}  // namespace ui

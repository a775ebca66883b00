#include "ui/file_url.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ui {

std::string file_url(const std::filesystem::path& file) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : std::filesystem::absolute(file).lexically_normal().string()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

HeldFile::HeldFile(int opened)
    : url(file_url("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(opened))), fd(opened) {}

HeldFile::~HeldFile() {
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<const HeldFile> held_file_url(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    auto held = std::make_shared<const HeldFile>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return held;
}

}  // namespace ui

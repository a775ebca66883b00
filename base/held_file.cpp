/*
 * Opens a file and shares its descriptor, which closes with the last owner.
 */
#include "base/held_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base::files {

HeldFile::~HeldFile() {
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<const HeldFile> hold(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    // Owned from here on, so the refusal below closes the descriptor through the destructor.
    auto held = std::make_shared<const HeldFile>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return held;
}

}  // namespace base::files

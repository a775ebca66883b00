/*
 * Wraps raw system calls so a descriptor has one owner: create opens it, write fills it, and close
 * gives it up.
 */
#include "export/common/out_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"

namespace quillora_export::out_file {

OutFile::~OutFile() {
    if (fd >= 0) ::close(fd);
}

base::Result<OutFile> create(const std::filesystem::path& path, mode_t mode) {
    OutFile file;
    file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (file.fd < 0) return base::fail(base::files::os_error(errno));
    return file;
}

base::Result<void> write(OutFile& file, std::string_view bytes) {
    while (!bytes.empty()) {
        // May take fewer bytes than offered: of 10 with 6 taken, the next round offers the last 4.
        ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail(base::files::os_error(errno));
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

base::Result<void> close(OutFile& file) {
    int fd = file.fd;
    // Cleared first, so the destructor can't close this number again; a second close succeeds.
    file.fd = -1;
    if (fd >= 0 && ::close(fd) != 0) return base::fail(base::files::os_error(errno));
    return {};
}

}  // namespace quillora_export::out_file

#include "base/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/files.h"

namespace base::file_lock {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

File::~File() {
    if (fd >= 0) ::close(fd);
}

Result<File> open(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return fail("Can't open " + path.string() + ": " + files::os_error(errno));
    return File(fd);
}

namespace {
bool try_flock(const File& file, int operation) {
    for (;;) {
        if (::flock(file.fd, operation | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}
}  // namespace

bool try_lock(const File& file) { return try_flock(file, LOCK_EX); }

bool try_lock_shared(const File& file) { return try_flock(file, LOCK_SH); }

Result<void> lock(const File& file) {
    for (;;) {
        if (::flock(file.fd, LOCK_EX) == 0) return {};
        if (errno != EINTR) return fail("Can't lock a file: " + files::os_error(errno));
    }
}

}  // namespace base::file_lock

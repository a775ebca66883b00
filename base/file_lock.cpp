/*
 * Opens regular files and puts flock locks on them. Such a lock belongs to the open file, not to
 * the process, so two separate opens in one process exclude each other too. The lock stays on what
 * was opened even when the name moves on, which still_at lets a caller find out after locking.
 */
#include "base/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace base::file_lock {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // Closing lets go of a lock held through the old descriptor; without the self check, a
        // self-move would lose the file.
        if (fd >= 0) ::close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

File::~File() {
    if (fd >= 0) ::close(fd);
}

Result<File> open(const std::filesystem::path& path, Missing missing) {
    auto refused = [&](const std::string& cause) { return fail("Can't open " + path.string() + ": " + cause); };
    // O_NONBLOCK: opening a pipe for writing would wait for a reader, and a device for its line.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (missing == Missing::Create ? O_CREAT : 0);
    File file(::open(path.c_str(), flags, 0666));
    if (file.fd < 0) {
        // Kept at once, as lstat may overwrite errno.
        const int err = errno;
        struct stat there{};
        if (::lstat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) return refused(files::not_a_file(there.st_mode));
        return refused(files::os_error(err));
    }
    // A pipe opened for reading and writing, or a device, opens at once.
    struct stat opened{};
    if (::fstat(file.fd, &opened) != 0) return refused(files::os_error(errno));
    if (!S_ISREG(opened.st_mode)) return refused(files::not_a_file(opened.st_mode));
    return file;
}

namespace {
bool try_flock(const File& file, int operation) {
    for (;;) {
        if (::flock(file.fd, operation | LOCK_NB) == 0) return true;
        // A signal only interrupts the call, so it is repeated; a lock held elsewhere ends here as
        // false.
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

bool still_at(const File& file, const std::filesystem::path& path) {
    struct stat held{}, named{};
    // A file with no names left has a link count of 0. Inode numbers are unique only within one
    // device, so both are compared.
    return ::fstat(file.fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

}  // namespace base::file_lock

/*
 * Serialises writers, first between the threads of this process through one mutex, then between
 * processes through an exclusive flock.
 */
#include "desktop_kit/library/write_lock.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

#include "base/file_lock.h"

namespace desktop_kit::library {

namespace {

std::mutex& process_lock() {
    static std::mutex m;
    return m;
}

}  // namespace

// Clearing the source's descriptor keeps its destructor from closing the lock file that now
// belongs here.
WriteLock::WriteLock(WriteLock&& other) noexcept : thread(std::move(other.thread)), fd(other.fd) { other.fd = -1; }

WriteLock::~WriteLock() {
    if (fd >= 0) ::close(fd);  // closing releases the file lock, before the mutex
}

WriteLock lock_for_writing(const std::filesystem::path& folder) {
    WriteLock lock;
    lock.thread = std::unique_lock(process_lock());
    const std::filesystem::path file = folder / ".write.lock";
    auto opened = base::file_lock::open(file);
    if (!opened) return lock;
    lock.fd = std::exchange(opened->fd, -1);
    while (::flock(lock.fd, LOCK_EX) != 0) {
        // A signal only interrupted the wait, so it starts again.
        if (errno == EINTR) continue;
        ::close(lock.fd);
        lock.fd = -1;
        break;
    }
    return lock;
}

}  // namespace desktop_kit::library

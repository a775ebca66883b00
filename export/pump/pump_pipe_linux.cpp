/*
 * Moves whole buffers over file descriptors: both loops carry an offset through short transfers,
 * retry calls that a signal interrupted and turn other errors into a failure.
 */
#include "export/pump/pump_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "base/files.h"

namespace quillora_export::pump_pipe {

base::Result<bool> read_whole(int fd, std::span<uint8_t> into) {
    size_t got = 0;
    while (got < into.size()) {
        ssize_t n = ::read(fd, into.data() + got, into.size() - got);
        // End of input answers false even after a partial fill, so a trailing piece of a frame
        // counts as the end.
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail(base::files::os_error(errno));
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

base::Result<void> write_whole(int fd, std::span<const uint8_t> bytes) {
    size_t put = 0;
    while (put < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail(base::files::os_error(errno));
        }
        put += static_cast<size_t>(n);
    }
    return {};
}

void widen(int fd, size_t bytes) {
    // The result is ignored: after a refused resize the pipe keeps its old capacity.
    if (fd >= 0) ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
}

}  // namespace quillora_export::pump_pipe

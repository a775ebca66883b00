#include "app/main/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quillora::standard_streams {

void open_missing() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Every lower descriptor is open by now, so the lowest free one is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) return;  // nothing better to put there: the program runs as it was started
        if (opened != fd) {
            (void)::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace quillora::standard_streams

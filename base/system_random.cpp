/*
 * Fills the caller's span from getrandom, looping because one call may give fewer bytes than asked
 * or be interrupted by a signal; after an error the span may be partly filled.
 */
#include "base/system_random.h"

#include <cerrno>
#include <sys/random.h>

#include "base/files.h"

namespace base::system_random {

base::Result<void> fill(std::span<std::byte> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return base::fail("Can't read the system's random source: " + base::files::os_error(errno));
        }
        done += static_cast<size_t>(n);
    }
    return {};
}

}  // namespace base::system_random

/*
 * Marks a take as being written through a lock on one file in its folder, and lets others ask
 * without waiting.
 */
#include "app/shell/take_hold.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace quillora::takes {
namespace fs = std::filesystem;

namespace {

fs::path lock_of(const fs::path& dir) { return dir / ".recording.lock"; }

}  // namespace

base::Result<TakeHold> hold_take(const fs::path& dir) { return base::working_files::hold(lock_of(dir)); }

bool take_held(const fs::path& dir) {
    // O_NONBLOCK keeps the open from waiting on a named pipe in the lock's place.
    base::file_lock::File file(::open(lock_of(dir).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return false;
    struct stat st{};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return !base::file_lock::try_lock_shared(file);
}

void release_take(const fs::path& dir, TakeHold held) { base::working_files::let_go(std::move(held), lock_of(dir)); }

}  // namespace quillora::takes

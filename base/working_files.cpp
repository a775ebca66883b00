#include "base/working_files.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/files.h"

namespace base::working_files {
namespace fs = std::filesystem;

namespace {

// Whether the open file is still the one at the path: a cleaner may have removed it between
// its creation and the lock.
bool still_there(int fd, const fs::path& path) {
    struct stat held{}, named{};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_ino == named.st_ino && held.st_dev == named.st_dev;
}

}  // namespace

Result<Hold> hold(const fs::path& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        Hold h(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (h.fd < 0) return fail("Can't make " + path.string() + ": " + files::os_error(errno));
        if (!file_lock::try_lock(h)) return fail("Can't make " + path.string() + ": another process is writing it");
        if (still_there(h.fd, path)) return h;
    }
    return fail("Can't make " + path.string() + ": it keeps being removed");
}

void remove_abandoned(const fs::path& folder, const std::function<bool(std::string_view)>& belongs,
                      const std::function<std::string(std::string_view)>& group) {
    std::map<std::string, std::vector<fs::path>> groups;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (belongs(name)) groups[group(name)].push_back(it->path());
    }
    for (const auto& [key, paths] : groups) {
        std::vector<Hold> taken;
        bool held_elsewhere = false;
        for (const auto& path : paths) {
            Hold h(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            if (h.fd < 0) continue;
            if (!file_lock::try_lock(h)) {
                held_elsewhere = true;
                break;
            }
            taken.push_back(std::move(h));
        }
        if (held_elsewhere) continue;
        for (const auto& path : paths) ::unlink(path.c_str());
    }
}

void let_go(Hold held, const fs::path& path) {
    if (held.fd >= 0 && still_there(held.fd, path)) ::unlink(path.c_str());
}

}  // namespace base::working_files

#include "base/working_files.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/files.h"

namespace base::working_files {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The working files this process holds, by name, identity and the holding handle's descriptor
// (unique while the handle is open). An entry goes when its file is let go or moved into place:
// once the name or the inode is free, another process's file may come to have both.
struct Made {
    fs::path path;
    dev_t device;
    ino_t inode;
    int fd;
};
std::mutex made_mutex;
std::vector<Made> made;

void forget(int fd) {
    if (fd < 0) return;
    std::lock_guard lock(made_mutex);
    std::erase_if(made, [fd](const Made& m) { return m.fd == fd; });
}

bool still_named(const Made& m) {
    struct stat st{};
    return ::lstat(m.path.c_str(), &st) == 0 && st.st_dev == m.device && st.st_ino == m.inode;
}

void remember(const Hold& h, const fs::path& path) {
    struct stat st{};
    if (::fstat(h.file.fd, &st) != 0) return;
    std::error_code ec;
    fs::path whole = fs::absolute(path, ec);
    if (ec) whole = path;
    std::lock_guard lock(made_mutex);
    made.push_back({std::move(whole), st.st_dev, st.st_ino, h.file.fd});
}

}  // namespace

Hold& Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        forget(file.fd);
        file = std::move(other.file);
    }
    return *this;
}

Hold::~Hold() { forget(file.fd); }

Result<Hold> hold(const fs::path& path) {
    // A cleaner (remove_abandoned, in any process) locks a file nobody holds for the moment it
    // takes to remove it: a file just made, or a leftover, may be in that moment. Once removed,
    // the name is free for a new file; only a holder that stays is another writer.
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    for (auto pause = 1ms;; pause = std::min(pause * 2, 20ms)) {
        Hold h(TRY(file_lock::open(path, file_lock::Missing::Create)));
        const bool locked = file_lock::try_lock(h);
        if (locked && file_lock::still_at(h, path)) {
            remember(h, path);
            return h;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("Can't make " + path.string() + ": " +
                        (locked ? "it keeps being removed" : "another process is writing it"));
        if (!locked) std::this_thread::sleep_for(pause);
    }
}

Result<void> move_into_place(const Hold& held, const fs::path& path, const fs::path& target) {
    const std::string failure = "Can't move " + path.string() + " to " + target.string() + ": ";
    if (!file_lock::still_at(held, path)) return fail(failure + "it is no longer the file that was written");
    if (std::rename(path.c_str(), target.c_str()) != 0) return fail(failure + files::os_error(errno));
    forget(held.file.fd);
    return {};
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
        std::vector<std::pair<fs::path, Hold>> taken;
        bool keep = false;
        for (const auto& path : paths) {
            struct stat st{};
            // Gone meanwhile, or not a file this program makes: it stays as it is.
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            auto h = file_lock::open(path, file_lock::Missing::Fail);
            if (!h || !file_lock::try_lock(*h)) {
                keep = true;
                break;
            }
            taken.emplace_back(path, std::move(*h));
        }
        if (keep) continue;
        // Only the very files locked: a name replaced since (by a link) stays.
        for (const auto& [path, h] : taken)
            if (file_lock::still_at(h, path)) ::unlink(path.c_str());
    }
}

void let_go(Hold held, const fs::path& path) {
    if (held.file.fd >= 0 && file_lock::still_at(held, path)) ::unlink(path.c_str());
}

void remove_own() {
    std::lock_guard lock(made_mutex);
    for (const auto& m : made)
        if (still_named(m)) ::unlink(m.path.c_str());
    made.clear();
}

}  // namespace base::working_files

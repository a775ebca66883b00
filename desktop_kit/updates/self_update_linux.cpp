// The self-update on Linux: the application is one executable file, its update that file in a
// gzip tar archive. Nothing is signed, so the digest is the only check.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/files.h"
#include "desktop_kit/updates/self_update.h"
#include "desktop_kit/updates/self_update_platform.h"

namespace desktop_kit::self_update::platform {

namespace fs = std::filesystem;

bool update_name(std::string_view file_name) {
    constexpr std::string_view suffix = ".tar.gz";
    if (file_name.size() <= suffix.size()) return false;
    std::string tail(file_name.substr(file_name.size() - suffix.size()));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == suffix;
}

std::optional<fs::path> running_executable() {
    std::error_code ec;
    auto path = fs::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

bool replaceable(const fs::path& executable, const fs::path& folder) {
    // An AppImage runs from a read-only mount; its own file is the one to replace, which this
    // updater does not do. A system package's file belongs to root and fails the owner test.
    if (std::getenv("APPIMAGE")) return false;
    return owned_by_me(executable, folder);
}

base::Result<void> attach(const fs::path& download, const fs::path& mount) {
    return run({"tar", "-x", "-z", "-f", download.string(), "-C", mount.string(), "--no-same-owner"});
}

void detach(const fs::path& mount) {
    std::error_code ec;
    fs::remove_all(mount, ec);
}

std::optional<fs::path> find_app(const fs::path& mount, const fs::path& name) {
    // Anything else would have the swap replace a sibling file of the app, or start a helper
    // script as the new version.
    std::optional<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(mount, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) || !(st.st_mode & 0111)) continue;
        if (found) return std::nullopt;
        found = it->path();
    }
    if (ec || !found || found->filename() != name) return std::nullopt;
    return found;
}

base::Result<void> copy(const fs::path& app, const fs::path& staged) {
    auto fail = [](int err) { return base::fail(base::files::os_error(err)); };
    int in = ::open(app.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        int err = errno;
        ::close(in);
        return fail(err);
    }
    int out = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return fail(err);
    }
    std::vector<char> buffer(1 << 20);
    int err = 0;
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { err = errno; break; }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) { err = errno; break; }
            done += w;
        }
        if (err) break;
    }
    if (!err && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
    if (!err && ::fsync(out) != 0) err = errno;
    ::close(in);
    if (::close(out) != 0 && !err) err = errno;
    if (err) {
        ::unlink(staged.c_str());
        return fail(err);
    }
    return {};
}

std::string_view open_command() { return ""; }

}  // namespace desktop_kit::self_update::platform

namespace desktop_kit::self_update {

std::optional<std::string> team_of(const std::filesystem::path&) { return std::nullopt; }

}  // namespace desktop_kit::self_update

#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace base::files {
namespace fs = std::filesystem;

std::string os_error(int err) {
    char buf[256];
    // GNU strerror_r answers a pointer that may or may not be buf.
    return strerror_r(err, buf, sizeof buf);
}

namespace {

Error io_error(const char* verb, const fs::path& path, int err) {
    return {std::string("Can't ") + verb + " " + path.string() + ": " + os_error(err)};
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string temp_name(const fs::path& target) {
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char tail[64];
    snprintf(tail, sizeof tail, ".%d.%llu.%llx.tmp", static_cast<int>(getpid()),
             static_cast<unsigned long long>(counter.fetch_add(1)), static_cast<unsigned long long>(rng()));
    return "." + target.filename().string() + tail;
}

}  // namespace

Result<std::string> read(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(io_error("read", path, errno));
    std::string out;
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(io_error("read", path, err));
        }
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<void> write_atomic_stream(const fs::path& path, const std::function<bool(std::string& chunk)>& fill, mode_t mode) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const fs::path temp = folder / temp_name(path);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(io_error("write", path, errno));
    int err = 0;
    std::string chunk;
    for (bool more = true; more && err == 0;) {
        chunk.clear();
        more = fill(chunk);
        if (!write_all(fd, chunk)) err = errno;
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        return std::unexpected(io_error("write", path, err));
    }
    // Make the rename itself durable; a failure here changes nothing the caller can act on.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<void> write_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
    return write_atomic_stream(path, [&](std::string& chunk) { return chunk.assign(bytes), false; }, mode);
}

}  // namespace base::files

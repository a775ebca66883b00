/*
 * Reads files whole or from their end, and replaces them in one step. The reads share
 * open_to_read, which judges the opened descriptor rather than the name, so a file swapped in
 * between can't pass on another's metadata. Writes end in write_atomic_stream, which first clears
 * dead writers' leftovers, then fills a temporary file, flushes it and renames it. temp_name and
 * temporary_writer make and parse the same name format, so they must change together.
 */
#include "base/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <csignal>
#include <cstdint>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace base::files {

bool is_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

uintmax_t size_of(const std::filesystem::path& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    // On an error file_size answers the largest uintmax_t, not 0, so the error code decides.
    return ec ? 0 : size;
}

uintmax_t held_size(const std::filesystem::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    // st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks are
    // 4096 bytes.
    uintmax_t total = static_cast<uintmax_t>(st.st_blocks) * 512;
    if (!S_ISDIR(st.st_mode)) return total;
    // The folder's own blocks are already in the total. As lstat doesn't follow links, a link to a
    // parent folder can't make this recurse for ever. An error while listing ends this folder's
    // sum with what was counted so far.
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        total += held_size(it->path());
    return total;
}

std::string not_a_file(mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISLNK(mode)) return "it is a link, not a file";
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a pipe, not a file";
    return "it is not a regular file";
}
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

// A write may take fewer bytes than it was given, so the rest is offered again. On false, errno
// still holds the cause for the caller to read.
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
    // The counter tells apart the writes of this process, across its threads; the random part
    // tells apart writers that share a process id, such as those in separate containers. For
    // "a.json" a name may be ".a.json.123.0.9f.tmp".
    static std::atomic<uint64_t> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char tail[64];
    snprintf(tail, sizeof tail, ".%d.%llu.%llx.tmp", static_cast<int>(getpid()),
             static_cast<unsigned long long>(counter.fetch_add(1)), static_cast<unsigned long long>(rng()));
    return "." + target.filename().string() + tail;
}

}  // namespace

namespace {

std::string size_text(size_t limit) {
    // 5242880 gives "5 MiB", 1000 gives "1000 bytes".
    if (limit % (1 << 20) == 0) return std::to_string(limit >> 20) + " MiB";
    return std::to_string(limit) + " bytes";
}

Error too_large(const fs::path& path, size_t limit) {
    return {"Can't read " + path.string() + ": the file is larger than " + size_text(limit)};
}

// An open file descriptor, closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int fd) : fd(fd) {}
    // The source is left with -1, so moving the file into the answer of open_to_read doesn't close
    // it.
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

struct Limits {
    size_t bytes;
    Links links;
};

// The file opened for reading, and its metadata. With limits, only a regular file no larger than
// them is answered: the open never waits (a pipe without a writer, a device), and nothing is read
// of anything else.
Result<std::pair<Fd, struct stat>> open_to_read(const fs::path& path, std::optional<Limits> limits) {
    const bool refuse_links = limits && limits->links == Links::Refuse;
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (limits ? O_NONBLOCK : 0) | (refuse_links ? O_NOFOLLOW : 0)));
    if (file.fd < 0) {
        const int err = errno;
        struct stat st{};
        // ELOOP also comes from a circle of links among the parent folders, so lstat settles
        // whether the name itself is a link.
        if (refuse_links && err == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return std::unexpected(Error{"Can't read " + path.string() + ": " + not_a_file(st.st_mode)});
        return std::unexpected(io_error("read", path, err));
    }
    struct stat st{};
    if (::fstat(file.fd, &st) != 0) return std::unexpected(io_error("read", path, errno));
    // Without limits anything that opens is read, a pipe included, and the open may wait.
    if (limits && !S_ISREG(st.st_mode))
        return std::unexpected(Error{"Can't read " + path.string() + ": " + not_a_file(st.st_mode)});
    if (limits && static_cast<uint64_t>(st.st_size) > limits->bytes) return std::unexpected(too_large(path, limits->bytes));
    return std::pair{std::move(file), st};
}

Result<std::string> read_up_to(const fs::path& path, std::optional<Limits> limits) {
    auto [file, st] = TRY(open_to_read(path, limits));
    const std::optional<size_t> limit = limits ? std::optional(limits->bytes) : std::nullopt;
    std::string out;
    // The size is only a hint for the allocation: files under /proc report 0 yet have content, so
    // the loop reads until the end.
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(file.fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error("read", path, errno));
        }
        out.append(buf, static_cast<size_t>(n));
        // A file that grows while it is read.
        if (limit && out.size() > *limit) return std::unexpected(too_large(path, *limit));
    }
    return out;
}

}  // namespace

Result<std::string> read(const fs::path& path) { return read_up_to(path, std::nullopt); }

Result<std::string> read(const fs::path& path, size_t limit, Links links) { return read_up_to(path, Limits{limit, links}); }

Result<std::string> read_end(const fs::path& path, size_t bytes, size_t limit, Links links) {
    // The limit holds for the whole file, not just the part asked for: a file above it is refused
    // even when the end is small.
    auto [file, st] = TRY(open_to_read(path, Limits{limit, links}));
    const auto size = static_cast<size_t>(st.st_size);
    // With 100 bytes in the file and 30 asked for, reading starts at 70; with 20 in the file, at
    // 0.
    const size_t from = size > bytes ? size - bytes : 0;
    std::string out(size - from, '\0');
    size_t got = 0;
    while (got < out.size()) {
        ssize_t n = ::pread(file.fd, out.data() + got, out.size() - got, static_cast<off_t>(from + got));
        // The file has shrunk since its size was taken; the resize below drops the zeros that were
        // not filled.
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(io_error("read", path, errno));
        }
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
}

std::optional<pid_t> temporary_writer(std::string_view name) {
    // Read from the end: the target's own name may hold dots and digits.
    if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
    name.remove_suffix(4);
    // Cuts the last dot-separated field off the name and answers it. The dot at position 0 starts
    // the name and separates nothing. Sixteen characters hold any 64-bit number in hex, and
    // temp_name writes lower-case digits only.
    auto field = [&](bool hex) -> std::optional<std::string_view> {
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0) return std::nullopt;
        std::string_view f = name.substr(dot + 1);
        if (f.empty() || f.size() > 16) return std::nullopt;
        for (char c : f)
            if (!((c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'))) return std::nullopt;
        name = name.substr(0, dot);
        return f;
    };
    // The fields come off in reverse: ".a.json.123.0.9f.tmp" yields "9f", "0" and then "123",
    // leaving ".a.json".
    if (!field(true) || !field(false)) return std::nullopt;
    auto pid_text = field(false);
    if (!pid_text || name.size() < 2) return std::nullopt;
    // At most 16 digits can't overflow a long long, so checking the range afterwards is enough.
    long long pid = 0;
    for (char c : *pid_text) pid = pid * 10 + (c - '0');
    if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Signal 0 delivers nothing and only checks that the process exists. Ids of 0 and below would
// address process groups. When an id has been reused, the leftover counts as a running writer's.
bool process_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

void remove_dead_temporaries(const fs::path& folder, std::string_view target) {
    // The prefix alone is not enough: for target "a", ".a.b.123.0.9f.tmp" also starts with ".a."
    // but has four dots after it, as it belongs to "a.b".
    const std::string prefix = target.empty() ? std::string(".") : "." + std::string(target) + ".";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        // For one target, exactly "{pid}.{n}.{hex}.tmp" follows its name.
        if (!target.empty() && std::count(name.begin() + static_cast<ptrdiff_t>(prefix.size()), name.end(), '.') != 3) continue;
        if (auto pid = temporary_writer(name); pid && process_gone(*pid)) ::unlink(it->path().c_str());
    }
}

Result<void> write_atomic_stream(const fs::path& path, const std::function<bool(std::string& chunk)>& fill, mode_t mode) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // What a killed writer of this file left behind; a running one's file is left alone.
    remove_dead_temporaries(folder, path.filename().native());
    // In the target's own folder, because rename can't cross file systems.
    const fs::path temp = folder / temp_name(path);
    // O_EXCL fails on a name already taken, even by a link, instead of writing into it.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected(io_error("write", path, errno));
    int err = 0;
    std::string chunk;
    for (bool more = true; more && err == 0;) {
        chunk.clear();
        // The piece is written even when the answer is false, so the last one may carry bytes.
        // After a failed write, fill is not called again.
        more = fill(chunk);
        if (!write_all(fd, chunk)) err = errno;
    }
    // Flushed before the rename; otherwise a crash could leave the new name on a file whose data
    // never reached the disk.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // The descriptor is closed after a failure too, but the first error is the one reported.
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
    // One piece holds everything: the comma expression copies the bytes into the chunk, then
    // answers false.
    return write_atomic_stream(path, [&](std::string& chunk) { return chunk.assign(bytes), false; }, mode);
}

}  // namespace base::files

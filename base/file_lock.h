#pragma once
// A lock on a whole file, held by an open handle: released when the handle is closed or the
// process ends, whichever comes first. Exclusive, or shared by any number of handles.
#include <filesystem>

#include "base/result.h"

namespace base::file_lock {

// An open file; closed when destroyed.
struct File {
    int fd = -1;

    File() = default;
    explicit File(int fd) : fd(fd) {}
    File(File&& other) noexcept : fd(other.fd) { other.fd = -1; }
    File& operator=(File&& other) noexcept;
    ~File();
};

// Opens the file for writing, creating it (0666 less the umask) but never truncating it.
Result<File> open(const std::filesystem::path& path);

// Takes the exclusive lock without waiting: false when another open handle holds it (or the
// attempt failed).
bool try_lock(const File& file);

// Takes a shared lock without waiting: false while another handle holds the exclusive one (or
// the attempt failed).
bool try_lock_shared(const File& file);

// Takes the exclusive lock, waiting while another handle holds it.
Result<void> lock(const File& file);

}  // namespace base::file_lock

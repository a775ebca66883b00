#pragma once
// A lock on a whole file, held by an open handle: released when the handle is closed or the
// process ends, whichever comes first. Exclusive, or shared by any number of handles.
//
// Lock files and working files lie among files of people and other programs, so every one is
// opened by one rule: a link under the name is never followed, a pipe or device is never waited
// on, and anything that is not a regular file is refused with an error that says what is there.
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

// What open does when nothing is at the name.
enum class Missing { Create, Fail };

// Opens the regular file at the path for reading and writing, by the rule above, never
// truncating it; a missing one is created (0666 less the umask) or an error, as asked.
Result<File> open(const std::filesystem::path& path, Missing missing = Missing::Create);

// Takes the exclusive lock without waiting: false when another open handle holds it (or the
// attempt failed).
bool try_lock(const File& file);

// Takes a shared lock without waiting: false while another handle holds the exclusive one (or
// the attempt failed).
bool try_lock_shared(const File& file);

// Takes the exclusive lock, waiting while another handle holds it.
Result<void> lock(const File& file);

// Whether the path (its last part not followed) names this very open file: it may have been
// removed or replaced since it was opened.
bool still_at(const File& file, const std::filesystem::path& path);

}  // namespace base::file_lock

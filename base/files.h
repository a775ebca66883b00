#pragma once
// Whole-file reading and writing. Every file the program rewrites goes through write_atomic, so
// a crash, a full disk or a concurrent reader never sees half a file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"

namespace base::files {

// A regular file (after links) is at the path; any error counts as no.
bool is_file(const std::filesystem::path& path);
// The file's size in bytes, or 0 where it can't be read (gone, not yet made).
uintmax_t size_of(const std::filesystem::path& path);

// What the file, or the folder with everything in it, takes up on the disk in bytes (its blocks,
// so also what a file written sparsely holds); links are not followed, and what can't be read
// counts 0.
uintmax_t held_size(const std::filesystem::path& path);

// Why something of this file mode can't serve as a file, worded as the cause of an error: "it is
// a link, not a file", "it is a folder, not a file", "it is a pipe, not a file" or "it is not a
// regular file"; empty for a regular file.
std::string not_a_file(mode_t mode);

// Whether a link under the name is followed. The files the program keeps in a folder of its own
// (a take's) are never links it made: one there was put by someone else and may lead to any file
// or device, so it is refused ("it is a link, not a file").
enum class Links { Follow, Refuse };

// The whole file; the error is the system's, naming the path.
Result<std::string> read(const std::filesystem::path& path);
// The same for a file that can't reasonably be larger than `limit` bytes: a larger one is an
// error ("Can't read {}: the file is larger than N MiB") before anything is read, and so is one
// that grows past it. Anything but a regular file (a pipe, a device, a folder) is refused
// without being waited for or read.
Result<std::string> read(const std::filesystem::path& path, size_t limit, Links links = Links::Follow);
// The last `bytes` bytes of a regular file (all of a shorter one), by the same rules.
Result<std::string> read_end(const std::filesystem::path& path, size_t bytes, size_t limit,
                             Links links = Links::Follow);

// Writes the bytes to a uniquely named temporary file in the same folder, flushes it to the
// disk, then renames it over the target in one step. On failure the target is untouched and the
// temporary file is gone. New files get `mode` less the umask.
Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

// The same with the bytes produced in pieces, so a large file never sits whole in memory:
// `fill` appends the next piece to the (emptied) chunk and answers false after the last one.
Result<void> write_atomic_stream(const std::filesystem::path& path, const std::function<bool(std::string& chunk)>& fill,
                                 mode_t mode = 0666);

// The process id in the name of a temporary file that write_atomic makes
// (".{target}.{pid}.{n}.{hex}.tmp"), or none for any other name.
std::optional<pid_t> temporary_writer(std::string_view file_name);
// Whether the process no longer runs (a process of another user still counts as running).
bool process_gone(pid_t pid);
// Removes the temporary files of write_atomic in the folder whose writing process no longer
// runs, so a killed writer's leftovers don't stay for ever: only those for `target` (a file
// name) when given, else all of them. Errors are ignored.
void remove_dead_temporaries(const std::filesystem::path& folder, std::string_view target = {});

// The system's text for an errno value, such as "No such file or directory".
std::string os_error(int err);

}  // namespace base::files

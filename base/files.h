#pragma once
// Whole-file reading and writing. Every file the program rewrites goes through write_atomic, so
// a crash, a full disk or a concurrent reader never sees half a file.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"

namespace base::files {

// The whole file; the error is the system's, naming the path.
Result<std::string> read(const std::filesystem::path& path);

// Writes the bytes to a uniquely named temporary file in the same folder, flushes it to the
// disk, then renames it over the target in one step. On failure the target is untouched and the
// temporary file is gone. New files get `mode` less the umask.
Result<void> write_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

// The same with the bytes produced in pieces, so a large file never sits whole in memory:
// `fill` appends the next piece to the (emptied) chunk and answers false after the last one.
Result<void> write_atomic_stream(const std::filesystem::path& path, const std::function<bool(std::string& chunk)>& fill,
                                 mode_t mode = 0666);

// The system's text for an errno value, such as "No such file or directory".
std::string os_error(int err);

}  // namespace base::files

#pragma once
// A file written from the start in pieces, closed on every path.
#include <filesystem>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"

namespace quillora_export::out_file {

struct OutFile {
    int fd = -1;
    OutFile() = default;
    OutFile(OutFile&& other) noexcept : fd(other.fd) { other.fd = -1; }
    OutFile& operator=(OutFile&&) = delete;
    ~OutFile();
};

// Creates or truncates the file; new files get `mode` less the umask. Errors are the system's words.
base::Result<OutFile> create(const std::filesystem::path& path, mode_t mode);
base::Result<void> write(OutFile& file, std::string_view bytes);
// Closes it, reporting a late write error.
base::Result<void> close(OutFile& file);

}  // namespace quillora_export::out_file

#pragma once
// When a recording stops by itself: too long, too large, or the disk nearly full.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillora::limits {

// The bytes an unprivileged process may still write on the volume holding `path`; none when the
// system can't tell.
std::optional<uint64_t> free_space(const std::filesystem::path& path);

// The text that tells why the recording stops, or none while it may go on. `elapsed` is whole
// seconds since it began, `size` the length of "screen.mov", `free` the result of free_space.
std::optional<std::string> reason_to_stop(uint64_t elapsed, std::optional<uint64_t> size, std::optional<uint64_t> free);

}  // namespace quillora::limits

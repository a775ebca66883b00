#pragma once
// A file as a reader last saw it, told apart from another version of it without reading it: its
// modification time, size and file (device and inode). An atomic replace makes a new file and an
// edit in place moves the time or the size; only a second write within one tick of the file
// system's clock can leave all four as they were, so a file seen while its time was that recent
// is read again until it is older, and its bytes tell whether it changed. A time ahead of the
// clock can't be met again by a later write, which stamps the present: such a file is not read
// again for it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillora::editor {

using FileTime = std::filesystem::file_time_type;

struct FileIdentity {
    FileTime time;
    uintmax_t size = 0;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The file's identity, a link not followed; none when it can't be looked at.
std::optional<FileIdentity> identity_of(const std::filesystem::path& file);

// What a reader knows of a file: its identity when looked at, when that was, and a digest of its
// bytes when they were read or written then.
struct FileSeen {
    std::optional<FileIdentity> file;
    FileTime looked;
    std::optional<uint64_t> digest;
    bool operator==(const FileSeen&) const = default;
};

// Seen now: the identity and the clock.
FileSeen look_at(const std::filesystem::path& file, std::optional<uint64_t> digest = std::nullopt);

// Coarse clocks tick every few milliseconds, some file systems' every second or two.
inline constexpr std::chrono::seconds racy_for{3};

// Whether the file may hold other bytes than when it was seen: its identity differs, or a write
// after that look could have kept it.
bool may_differ(const FileSeen& seen, const std::optional<FileIdentity>& now);

uint64_t digest_of(std::string_view bytes);

}  // namespace quillora::editor

/*
 * Takes a file's identity from its metadata, stamps it with the time of the look, and later
 * decides from that record and a fresh identity whether the bytes may have changed.
 */
#include "app/editor/model/file_seen.h"

#include <sys/stat.h>

#include <functional>

namespace quillora::editor {

std::optional<FileIdentity> identity_of(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
    const auto since_1970 = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    const auto time = std::chrono::file_clock::from_sys(
        std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970)));
    return FileIdentity{time, static_cast<uintmax_t>(st.st_size), st.st_dev, st.st_ino};
}

FileSeen look_at(const std::filesystem::path& file, std::optional<uint64_t> digest) {
    // The clock after the look: a write before the look is then never ahead of it.
    auto identity = identity_of(file);
    return FileSeen{std::move(identity), FileTime::clock::now(), digest};
}

bool may_differ(const FileSeen& seen, const std::optional<FileIdentity>& now) {
    if (now != seen.file) return true;
    if (!now) return false;
    // With racy_for at 3 s and a look at 10 s, a time of 8 s may still hide a later write, while 7
    // s is old enough and 11 s fails the first test.
    return now->time <= seen.looked && seen.looked - now->time < racy_for;
}

// std::hash promises equal results only within one run of the program, so digests from different
// runs can't be compared.
uint64_t digest_of(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

}  // namespace quillora::editor

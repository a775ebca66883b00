/*
 * Turns a volume's block counts into bytes and checks a take against three fixed limits in order,
 * so length is reported before size and size before disk space.
 */
#include "app/shell/limits.h"

#include <sys/statvfs.h>

namespace quillora::limits {

std::optional<uint64_t> free_space(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // c_str() would end at an embedded NUL, and statvfs would then measure another path.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    struct statvfs st{};
    if (::statvfs(text.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

std::optional<std::string> reason_to_stop(uint64_t elapsed, std::optional<uint64_t> size, std::optional<uint64_t> free) {
    if (elapsed >= 7200) return "The recording was stopped after 2 hours, the longest a take can be.";
    // An unknown size or free space never stops a recording.
    if (size && *size > 19'999'999'999ull) return "The recording was stopped at 20 GB, the largest a take can be.";
    if (free && *free < 2'000'000'000ull) return "The recording was stopped because the disk is almost full.";
    return std::nullopt;
}

}  // namespace quillora::limits

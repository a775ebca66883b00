/*
 * Builds the text in three parts, date and time, fraction and offset, each printed into the same
 * buffer and appended before the next overwrites it.
 */
#include "app/remote/local_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quillora::remote {

std::string rfc3339(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    // Rounds down rather than toward zero, so the rest is never negative, even before 1970: -0.25
    // s becomes second -1 and 750,000,000 ns.
    auto secs = floor<seconds>(at);
    const long nanos = static_cast<long>(duration_cast<nanoseconds>(at - secs).count());
    const std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[80];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string text(buf, n);
    if (nanos != 0) {
        // The shortest exact form wins: 250,000,000 ns gives ".250", 250,001,000 gives ".250001".
        if (nanos % 1'000'000 == 0) n = std::snprintf(buf, sizeof buf, ".%03ld", nanos / 1'000'000);
        else if (nanos % 1'000 == 0) n = std::snprintf(buf, sizeof buf, ".%06ld", nanos / 1'000);
        else n = std::snprintf(buf, sizeof buf, ".%09ld", nanos);
        text.append(buf, n);
    }
    // The sign is printed separately: -12600 s gives 210 minutes, so "-03:30".
    const long minutes = std::labs(tm.tm_gmtoff) / 60;
    n = std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", tm.tm_gmtoff < 0 ? '-' : '+', minutes / 60, minutes % 60);
    text.append(buf, n);
    return text;
}

}  // namespace quillora::remote

#pragma once
// Times in the remote answers: the local date and time in RFC 3339.
#include <chrono>
#include <string>

namespace quillora::remote {

// "2026-12-12T20:15:03.250+01:00": fractions of 3, 6 or 9 digits only when not zero, the
// offset from the local time zone (+00:00 for UTC).
std::string rfc3339(std::chrono::system_clock::time_point at);

}  // namespace quillora::remote

#pragma once
// How a loopback answer hands a video or sound to the webview's media player. Its loader passes
// what it has read on to the player only once its socket runs dry or, failing that, 50 ms after
// the first bytes; a whole file written at once keeps the socket full, so the player saw nothing
// until megabytes had piled up (about 200 ms for 8 MB), and a take's first frame waited for them.
// So the body's first megabyte, which holds the first frames of a screen recording, goes ahead
// and the rest follows after a pause that outlasts the loader's wait.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace base::media_pacing {

inline constexpr uint64_t first_part = 1 << 20;
inline constexpr std::chrono::milliseconds after_first_part{80};

// Bodies the player plays; pictures and other files are sent whole.
inline bool paced(std::string_view content_type) {
    return content_type.starts_with("video/") || content_type.starts_with("audio/");
}

}  // namespace base::media_pacing

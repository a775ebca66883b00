#pragma once
// Songs placed under a take, stored in recording time.
#include <string>

namespace quillora_core::music {

struct Music {
    std::string file;  // the song file, relative to the take folder
    std::string name;  // the name shown to the person
    double start = 0;
    double end = 0;
    double from = 0;   // offset into the song file at `start`, seconds
    float volume = 1;
    double fade = 0;   // fade-in and fade-out length, seconds
    bool operator==(const Music&) const = default;
};

}  // namespace quillora_core::music

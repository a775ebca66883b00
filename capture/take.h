#pragma once
// A finished recording: its folder, length, kept range and picture size.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillora_capture {

struct Take {
    // Start of "sound.mov" minus start of "screen.mov" in seconds, when the system sound of a
    // window was recorded apart.
    std::optional<double> sound_offset;
    std::filesystem::path folder;
    double duration = 0;    // length of "screen.mov" in seconds
    double kept_start = 0;  // seconds from the first frame, at most duration
    double kept_end = 0;
    uint32_t width = 0;     // even
    uint32_t height = 0;    // even
    bool compact = true;    // the recording is compacted after saving
    // Frames of the recording's rate from the first frame grabbed to the stop, and how many of
    // them the computer was too busy to grab; "screen.mov" holds the others, each at its time.
    uint64_t frames = 0;
    uint64_t left_out = 0;
    bool operator==(const Take&) const = default;
};

}  // namespace quillora_capture

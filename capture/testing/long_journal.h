#pragma once
// A pointer's working file such as a long recording leaves: the pointer moving (in whole points)
// at up to 240 samples a second, resting a second every 30 s (logged again just before it moves
// on, as the sampler does), and clicked every 2 s.
#include <cstddef>
#include <filesystem>
#include <optional>

#include "capture/pointer.h"

namespace quillora_capture::testing {

struct LongJournal {
    pointer::Rect rect{0, 0, 1920, 1080};
    pointer::Instant start;  // time 0
    size_t samples = 0, clicks = 0;
};

// `seconds` of such a recording in the folder's working file; none when it can't be written.
std::optional<LongJournal> write_long_journal(const std::filesystem::path& folder, double seconds);

}  // namespace quillora_capture::testing

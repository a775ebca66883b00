#pragma once
// Pauses found from the sound level, the settings that find them, and the timeline of shown
// recording ranges that cut pauses and removed clips leave.
#include <utility>
#include <vector>

namespace quillora_core::blanks {

struct Cut {
    double start = 0;
    double end = 0;
    bool keep = false;  // the person chose to keep this pause
    bool operator==(const Cut&) const = default;
};

struct BlankParams {
    float threshold_db = -45.0f;
    double min_pause_secs = 1.0;
    double margin_secs = 0.25;
    bool operator==(const BlankParams&) const = default;
};

// The shown ranges of the recording, ascending, not overlapping, each with start < end, all
// within 0 and the recording duration; the hidden stretches are the gaps around them.
struct Timeline {
    std::vector<std::pair<double, double>> ranges;

    static Timeline create(const std::vector<Cut>& cuts, double duration);
    // Whether recording time t is shown (a range's end is not).
    bool shows(double t) const;
    // The hidden ranges up to d, in order.
    std::vector<std::pair<double, double>> skips(double d) const;
    // The total shown time in seconds.
    double duration() const;

    bool operator==(const Timeline&) const = default;
};

}  // namespace quillora_core::blanks

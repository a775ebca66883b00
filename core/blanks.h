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
    // The shown time before each range's start and, last, the total: filled by `create` so that
    // per-frame lookups need no walk. A timeline built by hand without it is summed each time.
    std::vector<double> before;

    static Timeline create(const std::vector<Cut>& cuts, double duration);
    // Whether recording time t is shown (a range's end is not).
    bool shows(double t) const;
    // The hidden ranges up to d, in order.
    std::vector<std::pair<double, double>> skips(double d) const;
    // The total shown time in seconds.
    double duration() const;
    // The shown time before recording time t; a time in a hidden stretch gives the shown time
    // at which the stretch was cut out. Divided by the speed this is the video time.
    double shown_before(double t) const;
    // The recording time at which `shown` seconds of shown time have passed: the later range's
    // start at a joint, the last range's end past the total, 0 for an empty timeline.
    double recording_time(double shown) const;

    // Equal when the shown ranges are equal.
    bool operator==(const Timeline& other) const { return ranges == other.ranges; }
};

}  // namespace quillora_core::blanks

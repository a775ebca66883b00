#pragma once
// Pauses found from the sound level, the settings that find them, and the timeline of shown
// recording ranges that cut pauses and removed clips leave.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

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

// The sound level of a take, cached as `loudness.json`: level i covers recording time
// i · window up to (i + 1) · window.
struct Loudness {
    double window = 0.05;   // seconds per level, as measured
    std::vector<float> db;  // one level in dB per window

    // The 10th percentile of the levels above −100 dB; none when there are none.
    std::optional<float> noise_floor() const;

    bool operator==(const Loudness&) const = default;
};

// The compact text of `loudness.json` (a level that is not finite is written as null, which
// the reading refuses), and its strict reading.
std::string to_json(const Loudness& loudness);
base::Result<Loudness> parse_loudness(std::string_view text);
// Far above the levels of a long recording (two hours are about 1.5 MiB): a larger file is
// refused rather than read whole into memory.
inline constexpr size_t max_loudness_bytes = 16 << 20;
// The levels kept in a take's file, read within that bound, never through a link and never
// waiting on a pipe or a device. Callers take any error for "not measured".
base::Result<Loudness> load_loudness(const std::filesystem::path& path);
// Writes the levels through an atomic replace; levels larger than max_loudness_bytes are refused
// (they could not be read back) and the old file stays.
base::Result<void> save_loudness(const std::filesystem::path& path, const Loudness& loudness);

// The pauses in the levels, ascending, none kept: runs of windows below the threshold at least
// `min_pause_secs` long, shortened by the margin on each inner side.
std::vector<Cut> detect(const Loudness& loudness, const BlankParams& params, double duration);
// `detect`, with a new pause kept when its midpoint lies in a pause the person had kept.
std::vector<Cut> redetect(const std::vector<Cut>& cuts, const Loudness& loudness, const BlankParams& params,
                          double duration);

// The shown ranges of the recording, ascending, not overlapping, each with start < end, all
// within 0 and the recording duration; the hidden stretches are the gaps around them.
struct Timeline {
    std::vector<std::pair<double, double>> ranges;
    // The shown time before each range's start and, last, the total: filled by `create` so that
    // per-frame lookups need no walk. A timeline built by hand without it is summed each time;
    // whoever changes `ranges` afterwards clears it.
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

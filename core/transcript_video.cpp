// Moving the transcript's segments and chapters from recording time into video time.
#include "core/transcript.h"

namespace quillora_core::transcript {
namespace {

// Recording seconds shown before t.
double shown_before(const blanks::Timeline& timeline, double t) {
    double sum = 0;
    // With ranges 0-10 and 20-30, t = 25 gives 10 + 5 = 15, and t = 15, inside the cut, gives 10.
    // Leaving the loop early relies on ranges in ascending order.
    for (const auto& [start, end] : timeline.ranges) {
        if (t < start) break;
        if (t < end) return sum + (t - start);
        sum += end - start;
    }
    return sum;
}

// A NaN speed fails the comparison too and becomes 1.
double usable_speed(double speed) { return speed > 0 ? speed : 1.0; }

}  // namespace

std::vector<Segment> Transcript::in_video(const blanks::Timeline& timeline, double speed) const {
    const double s = usable_speed(speed);
    std::vector<Segment> out;
    for (const auto& seg : segments) {
        double a = shown_before(timeline, seg.start);
        double b = shown_before(timeline, seg.end);
        // Tested before the division by speed, so the 0.2 s are recording time. A segment wholly
        // inside a cut has a equal to b and is dropped.
        if (!(b - a >= 0.2)) continue;
        out.push_back({a / s, b / s, seg.text, seg.speaker});
    }
    return out;
}

std::vector<Chapter> Transcript::chapters_in_video(const blanks::Timeline& timeline, double speed) const {
    const double s = usable_speed(speed);
    std::vector<Chapter> out;
    for (const auto& c : chapters) {
        // The first chapter is put at 0 wherever it started in the recording.
        if (out.empty()) {
            out.push_back({0.0, c.title});
            continue;
        }
        double t = shown_before(timeline, c.start) / s;
        // Measured in video time from the last chapter kept: 15 recorded seconds at speed 2 are
        // only 7.5, so that chapter is dropped.
        if (t - out.back().start >= 10.0) out.push_back({t, c.title});
    }
    return out;
}

}  // namespace quillora_core::transcript

#pragma once
// Clips of a take: split points cut it into clips, removed ranges hide recording time. Both are
// stored in recording time; the recording itself is never cut.
#include <utility>
#include <vector>

namespace quillora_core::clips {

using Range = std::pair<double, double>;

// Split points keep this far apart and from either end of the recording, in seconds.
inline constexpr double min_spacing = 0.1;

// Adds split point t, keeping the list ascending. Refused (false, list unchanged) within 0.1 s
// of either end or of another split point, or when t is not a number.
bool split(std::vector<double>& splits, double duration, double t);

// The clips between the split points, in order; at least one, (0, duration) without splits.
// Split points outside the recording or out of order are passed over.
std::vector<Range> clips(const std::vector<double>& splits, double duration);

// Hides (start, end), merging it with the ranges it overlaps or touches. A range with a NaN
// bound is ignored.
void remove(std::vector<Range>& removed, double start, double end);

// Hides every range of `ranges` as remove would one by one, sorting once.
void remove_all(std::vector<Range>& removed, const std::vector<Range>& ranges);

// Shows (start, end) again, shortening or splitting the ranges around it. A range with a NaN
// bound is ignored.
void restore(std::vector<Range>& removed, double start, double end);

// Whether the clip (start, end) counts as removed: its midpoint lies in a removed range.
bool is_removed(const std::vector<Range>& removed, double start, double end);

}  // namespace quillora_core::clips

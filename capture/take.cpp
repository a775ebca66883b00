#include "capture/take.h"

#include <algorithm>
#include <cstdio>

namespace quillora_capture {

namespace {

// A quarter of a second is the shortest stillness people notice in a moving picture.
constexpr double visible_gap = 0.25;
// Frames a second below which motion visibly steps: film's rate.
constexpr double smooth_rate = 24;

}  // namespace

bool visibly_left_out(const Take& take) {
    if (take.left_out == 0) return false;
    if (take.longest_gap >= visible_gap) return true;
    if (take.duration <= 0 || take.frames == 0) return false;
    const double rate = double(take.frames) / take.duration;
    const double kept = double(take.frames - std::min(take.left_out, take.frames)) / take.duration;
    return kept < std::min(smooth_rate, 0.8 * rate);
}

std::optional<std::string> failure_note(const Take& take) {
    if (!take.failure) return std::nullopt;
    std::string cause = *take.failure;
    if (!cause.empty() && cause.back() != '.') cause += '.';
    char kept[64];
    std::snprintf(kept, sizeof kept, "%.1f", take.duration);
    return "The recording stopped early: " + cause + " The take keeps the " + kept + " s recorded until then.";
}

}  // namespace quillora_capture

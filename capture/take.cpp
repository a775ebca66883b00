#include "capture/take.h"

#include <cstdio>

namespace quillora_capture {

namespace {

// A quarter of a second is the shortest stillness people notice in a moving picture.
constexpr double visible_gap = 0.25;

}  // namespace

bool visibly_left_out(const Take& take) {
    if (take.left_out == 0) return false;
    return take.left_out * 100 > take.frames || take.longest_gap >= visible_gap;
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

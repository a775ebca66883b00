#pragma once
// What the edit tools share: the single-precision narrowing that comes before a clamp, and the
// whole-call shape of locate, change, describe.
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/mcp/one_take.h"

namespace quillora::mcp::edits {

// The value as the document stores it: narrowed to single precision, saturating instead of
// overflowing, then clamped.
inline float narrowed(double value, float lo, float hi) {
    constexpr double top = std::numeric_limits<float>::max();
    float f = value > top ? std::numeric_limits<float>::infinity()
              : value < -top ? -std::numeric_limits<float>::infinity()
                             : static_cast<float>(value);
    return std::clamp(f, lo, hi);
}

inline double clamped(double value, double lo, double hi) { return std::clamp(value, lo, hi); }

// Refuses a project whose length is negative: nothing can be placed in it.
base::Result<void> placeable(const quillora_core::project::Project& project);

// Locates the take, runs the edit through Take::change and describes the saved take.
desktop_kit::mcp::Answer edit_take(const desktop_kit::mcp::Json& arguments, const one_take::Take::Edit& edit);

}  // namespace quillora::mcp::edits

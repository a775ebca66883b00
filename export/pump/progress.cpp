/*
 * Turns the two shared counters into a share for display, with no division while the total is
 * unset.
 */
#include "export/pump/progress.h"

#include <algorithm>

namespace quillora_export {

float Progress::fraction() const {
    uint64_t t = total.load(std::memory_order_relaxed);
    if (t == 0) return 0.0f;
    float f = static_cast<float>(done.load(std::memory_order_relaxed)) / static_cast<float>(t);
    return std::min(f, 1.0f);
}

}  // namespace quillora_export

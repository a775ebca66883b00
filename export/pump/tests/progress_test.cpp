/*
 * Checks that the fraction is done over total, capped at 1 when done runs past it (12 of 10), and
 * 0 while there is no total.
 */
#include <gtest/gtest.h>

#include "export/pump/progress.h"

namespace quillora_export {
namespace {

TEST(Progress, FractionIsCappedAndZeroWithoutTotal) {
    struct Case { uint64_t done, total; float want; } cases[] = {
        {0, 0, 0.0f}, {5, 0, 0.0f}, {0, 10, 0.0f}, {5, 10, 0.5f}, {10, 10, 1.0f}, {12, 10, 1.0f},
        {333, 1000, 0.333f},
    };
    for (auto c : cases) {
        Progress p;
        p.done = c.done;
        p.total = c.total;
        EXPECT_FLOAT_EQ(p.fraction(), c.want) << c.done << "/" << c.total;
    }
}

}  // namespace
}  // namespace quillora_export

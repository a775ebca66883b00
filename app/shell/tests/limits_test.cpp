// When a recording stops by itself.
#include "app/shell/limits.h"

#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"

namespace quillora::limits {
namespace {

// These texts are compared whole, so a change of wording in reason_to_stop must be made here too.
const char* hours = "The recording was stopped after 2 hours, the longest a take can be.";
const char* large = "The recording was stopped at 20 GB, the largest a take can be.";
const char* full = "The recording was stopped because the disk is almost full.";

TEST(Limits, ReasonToStop) {
    // An empty size or free means it isn't known, and that test is skipped. The limits differ at
    // the edge: 7200 seconds and 20'000'000'000 bytes already stop, while exactly 2'000'000'000
    // bytes free goes on and one byte less stops.
    struct Case {
        uint64_t elapsed;
        std::optional<uint64_t> size, free;
        const char* reason;  // nullptr: go on
    } cases[] = {
        {7199, 1000, 50'000'000'000, nullptr},
        {7200, 1000, 50'000'000'000, hours},
        {7200, std::nullopt, std::nullopt, hours},  // the length test always applies
        {10, 19'999'999'999, std::nullopt, nullptr},
        {10, 20'000'000'000, std::nullopt, large},
        {10, std::nullopt, 2'000'000'000, nullptr},
        {10, std::nullopt, 1'999'999'999, full},
        {7200, 25'000'000'000, 0, hours},           // length first
        {10, 25'000'000'000, 0, large},             // then size
        {0, std::nullopt, std::nullopt, nullptr},
    };
    for (auto& c : cases) {
        auto r = reason_to_stop(c.elapsed, c.size, c.free);
        // Building a string from a null pointer is undefined, so the rows without a reason are
        // compared with nullopt instead.
        if (c.reason) EXPECT_EQ(r, std::optional<std::string>(c.reason)) << c.elapsed;
        else EXPECT_EQ(r, std::nullopt) << c.elapsed;
    }
}

TEST(Limits, FreeSpace) {
    test_support::TempFolder dir;
    auto free = free_space(dir.path);
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_EQ(free_space(dir / "missing" / "folder"), std::nullopt);
    // The length of 6 keeps the zero byte and the x in the path. A system call would read only
    // "/tmp" and answer for that folder, so such a path must give no value.
    EXPECT_EQ(free_space(std::string("/tmp\0x", 6)), std::nullopt);
}

}  // namespace
}  // namespace quillora::limits

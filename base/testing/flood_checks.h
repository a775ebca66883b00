#pragma once
// The checks every flooded listener meets, for the tests of each listener.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/testing/flood.h"

namespace test_support {

// Prints the figures of `what` under the flood and checks them: each of at most `most_open`
// connections costs one thread and one descriptor, and nothing runs while they wait.
inline void check_flooded(const char* what, const Flooded& flooded, double answered_ms, long most_open) {
    std::fprintf(stderr, "%s, 1,100 silent connections: at rest %s; accepting them %s; while they wait %s; a request answered in %.1f ms\n",
                 what, describe(flooded.before).c_str(), describe(flooded.absorbing).c_str(),
                 describe(flooded.during).c_str(), answered_ms);
    ::testing::Test::RecordProperty("threads", static_cast<int>(flooded.during.threads));
    ::testing::Test::RecordProperty("descriptors", static_cast<int>(flooded.during.descriptors));
    ::testing::Test::RecordProperty("cpu_permille", static_cast<int>(flooded.during.cpu_percent * 10));
    EXPECT_LE(flooded.absorbing.threads, flooded.before.threads + most_open + 1);
    EXPECT_LE(flooded.absorbing.descriptors, flooded.before.descriptors + most_open + 1);
    EXPECT_LE(flooded.during.threads, flooded.before.threads + most_open + 1);
    // Nothing runs while they wait: well under 1 % of a core on an idle machine, and no thread
    // spins (a spinning one is ready to run all the time, however busy the machine).
    EXPECT_LT(flooded.during.cpu_percent, 25.0);
    EXPECT_LT(flooded.during.busiest_thread_percent, 50.0);
}

}  // namespace test_support

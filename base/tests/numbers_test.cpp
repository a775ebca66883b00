/*
 * Pins what the numeric helpers answer where the plain operators and casts are undefined or
 * surprising: NaN, infinities, signed zeros, halves and values beyond the target type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/numbers.h"

using namespace base::num;

TEST(Numbers, MinMaxIgnoreNaN) {
    const double nan = std::nan("");
    EXPECT_EQ(min(nan, 2.0), 2.0);
    EXPECT_EQ(max(3.0, nan), 3.0);
    EXPECT_EQ(min(1.0f, 2.0f), 1.0f);
}

TEST(Numbers, ClampIsDefinedForEveryInput) {
    EXPECT_EQ(clamp(5.0, 0.0, 1.0), 1.0);
    EXPECT_EQ(clamp(-5.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(clamp(0.5, 0.0, 1.0), 0.5);
    EXPECT_EQ(clamp(0.5, 0.8, 0.2), 0.2);  // inverted bounds answer the upper one
    EXPECT_TRUE(std::isnan(clamp(std::nan(""), 0.0, 1.0)));
}

TEST(Numbers, SaturatingConversion) {
    EXPECT_EQ(saturate<int32_t>(1e30), INT32_MAX);
    EXPECT_EQ(saturate<int32_t>(-1e30f), INT32_MIN);
    EXPECT_EQ(saturate<int32_t>(std::nan("")), 0);
    // A negative value stops at 0 for an unsigned type, where a plain cast would be undefined.
    EXPECT_EQ(saturate<uint32_t>(-3.5), 0u);
    EXPECT_EQ(saturate<int64_t>(std::numeric_limits<double>::infinity()), INT64_MAX);
    // The fraction is cut off, not rounded.
    EXPECT_EQ(saturate<int>(41.9), 41);
}

TEST(Numbers, RoundsHalvesAwayFromZero) {
    // Rounding halves to even would give 2 here, -2 below and 0 for 0.5.
    EXPECT_EQ(round_half_away(2.5), 3.0);
    EXPECT_EQ(round_half_away(-2.5), -3.0);
    EXPECT_EQ(round_half_away(0.5f), 1.0f);
}

TEST(Numbers, TotalOrderSortsNaNAndSignedZeros) {
    const double nan = std::nan("");
    std::vector<double> v{3.0, nan, -0.0, 0.0, -std::numeric_limits<double>::infinity(), -1.0, -nan};
    // Plain < is no valid order for std::sort once a NaN is among the values.
    std::sort(v.begin(), v.end(), [](double a, double b) { return total_less(a, b); });
    EXPECT_TRUE(std::isnan(v.front()) && std::signbit(v.front()));
    EXPECT_EQ(v[1], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(v[2], -1.0);
    // -0.0 == 0.0 holds, so only the sign bit tells the two zeros apart.
    EXPECT_TRUE(v[3] == 0.0 && std::signbit(v[3]));
    EXPECT_TRUE(v[4] == 0.0 && !std::signbit(v[4]));
    EXPECT_EQ(v[5], 3.0);
    EXPECT_TRUE(std::isnan(v[6]) && !std::signbit(v[6]));
}

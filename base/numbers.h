#pragma once
// Number helpers with defined behaviour where the standard's are undefined or surprising.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace base::num {

// Minimum and maximum that ignore a NaN operand (the other one wins).
inline double min(double a, double b) { return std::fmin(a, b); }
inline double max(double a, double b) { return std::fmax(a, b); }
inline float min(float a, float b) { return std::fmin(a, b); }
inline float max(float a, float b) { return std::fmax(a, b); }

// Clamp that never has undefined behaviour: below lo gives lo, then above hi gives hi, so
// inverted bounds answer hi; a NaN value stays NaN.
template <class F>
inline F clamp(F x, F lo, F hi) {
    static_assert(std::is_floating_point_v<F>);
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return x;
}

// Float to integer conversion that saturates at the target's bounds; NaN gives 0.
template <class I, class F>
inline I saturate(F x) {
    static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
    if (std::isnan(x)) return 0;
    // Compare in long double so the bound itself is exact for 64-bit targets.
    const long double v = x;
    if (v <= static_cast<long double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
    if (v >= static_cast<long double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
    return static_cast<I>(x);
}

// Rounds halves away from zero (2.5 → 3, −2.5 → −3), as people round.
inline double round_half_away(double x) { return std::round(x); }
inline float round_half_away(float x) { return std::round(x); }

// IEEE 754 totalOrder: −NaN < −inf < … < −0 < +0 < … < inf < NaN. A strict weak order for
// sorting, unlike < with a NaN present.
inline bool total_less(double a, double b) {
    auto key = [](double v) {
        int64_t bits;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof bits);
        return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
    };
    return key(a) < key(b);
}

inline bool total_less(float a, float b) {
    auto key = [](float v) {
        int32_t bits;
        __builtin_memcpy(&bits, &v, sizeof bits);
        return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
    };
    return key(a) < key(b);
}

}  // namespace base::num

#pragma once
// Max, min and count conversions that never meet undefined behaviour: NaN is ignored by
// max and min, and a float turned into a count saturates instead of overflowing.

#include <cmath>
#include <cstdint>
#include <limits>

namespace quarn::tooling::num {

// The larger of a and b; a NaN on either side gives the other.
inline double max(double a, double b) {
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return a < b ? b : a;
}

inline double min(double a, double b) {
    if (std::isnan(a))
        return b;
    if (std::isnan(b))
        return a;
    return b < a ? b : a;
}

// Truncated toward zero; NaN and negatives give 0, values past the range the largest count.
inline std::uint64_t to_u64(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

inline std::uint32_t to_u32(double v) {
    if (!(v > 0))
        return 0;
    if (v >= 4294967296.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Rounded half away from zero, then saturated as above.
inline std::uint64_t round_u64(double v) { return to_u64(std::round(v)); }

inline std::uint64_t add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

inline std::uint64_t sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

} // namespace quarn::tooling::num

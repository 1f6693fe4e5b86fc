#pragma once
// Rounding half away from zero (as std::round) without a library call: on the baseline
// x86-64 target std::round is a call into libm, which dominates loops that round per glyph.

#include <cmath>
#include <cstdint>

namespace base {

// Equal to std::round(v) for every float, signed zeros and NaN included.
inline float round_half_away(float v) {
    if (!(std::fabs(v) < 8388608.0f)) // 2^23: every float this large is whole (or NaN)
        return v;
    auto n = static_cast<std::int32_t>(v);        // truncates toward zero
    const float frac = v - static_cast<float>(n); // exact below 2^23
    if (frac >= 0.5f)
        ++n;
    else if (frac <= -0.5f)
        --n;
    return std::copysign(static_cast<float>(n), v);
}

} // namespace base

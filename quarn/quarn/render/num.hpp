#pragma once
// Float helpers with the rules the GPU records need: min and max ignore a NaN operand, and
// float-to-integer conversions saturate (NaN gives 0) instead of being undefined.

#include <cmath>
#include <cstdint>

namespace quarn::render::num {

// The other operand when one is NaN; NaN only when both are. Written out rather than as
// `std::fmin`/`std::fmax`, which compile to library calls in the paint walk's hot loop.
inline float min(float a, float b) { return (b < a || a != a) ? b : a; }
inline float max(float a, float b) { return (b > a || a != a) ? b : a; }
// lo..hi, with NaN becoming lo.
inline float clamp(float v, float lo, float hi) { return min(max(v, lo), hi); }

inline uint32_t to_u32(float v) {
    if (!(v > 0.0f))
        return 0;
    if (v >= 4294967296.0f)
        return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// Round half away from zero, then saturate.
inline uint32_t round_u32(float v) { return to_u32(std::round(v)); }

} // namespace quarn::render::num

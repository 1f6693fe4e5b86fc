/*
 * Samples a keyframe list by scanning for the first segment ending after the requested time and
 * blending its two ends.
 */
#include "quarn/motion/sequence.hpp"

#include <algorithm>

#include "base/check.hpp"

namespace quarn_motion::sequence {

Keyframe sequence_sample(std::span<const Keyframe> keyframes, double s) {
    KESTRIN_ASSERT(!keyframes.empty(), "index out of bounds: the len is 0 but the index is 0");
    if (s <= 0.0)
        return keyframes.front();
    for (std::size_t i = 1; i < keyframes.size(); ++i) {
        const Keyframe& a = keyframes[i - 1];
        const Keyframe& b = keyframes[i];
        // With times 0, 1, 1, 2, s = 1 skips both middle keyframes, so their zero-length segment
        // is never divided by.
        if (!(s < b.time))
            continue;
        const auto p = static_cast<float>((s - a.time) / (b.time - a.time));
        const float q = b.easing.eval_with_slope(p).value;
        Keyframe k;
        k.easing = b.easing;
        k.time = s;
        k.value = a.value + (b.value - a.value) * q;
        // A q of 1.1 would take a weight falling from 1 to 0 down to -0.1; value stays unclamped.
        k.weight = std::max(a.weight + (b.weight - a.weight) * q, 0.0f);
        return k;
    }
    // A NaN s also ends here, failing every comparison.
    return keyframes.back();
}

} // namespace quarn_motion::sequence

#pragma once
// Keyframe sequences: a short run of values (with weights) that plays once.

#include <span>

#include "quarn/motion/easing.hpp"

namespace quarn_motion::sequence {

// One step of a sequence. Keyframes are ordered by time; the last one's time is the
// sequence's length in sequence time.
struct Keyframe {
    easing::Easing easing; // shapes the segment that ends at this keyframe
    double time = 0.0;     // seconds from the start of the sequence
    float value = 0.0f;
    float weight = 0.0f;

    bool operator==(const Keyframe&) const = default;
};

// The keyframe at sequence time `s`: the first before the start, the last at or after the
// end, interpolated by the next keyframe's easing in between. An empty list stops the
// program.
Keyframe sequence_sample(std::span<const Keyframe> keyframes, double s);

} // namespace quarn_motion::sequence

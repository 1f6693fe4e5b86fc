#pragma once
// A motion description with only its layer, token and delay set, as the store tests ask.

#include <cstdint>

#include "quarn/motion/layer.hpp"

namespace quarn_motion::test_support {

inline layer::MotionSpec motion_of(layer::Layer l, std::uint64_t token = 0, float delay = 0.0f) {
    layer::MotionSpec s;
    s.layer = l;
    s.token = token;
    s.delay = delay;
    return s;
}

} // namespace quarn_motion::test_support

#pragma once
// Programmatic scrolling glides each axis to its target on a spring.

#include "quarn/motion/spring.hpp"

namespace quarn::runtime::scroll {

struct Glide {
    bool active = false;
    float velocity = 0;
};

// Moves `offset` one step toward `target`; whether the glide goes on.
bool glide_axis(double& offset, Glide& glide, quarn_motion::spring::Spring spring, double target, float dt);

} // namespace quarn::runtime::scroll

/*
 * Steps a scroll offset along a spring that works on the distance left to the target.
 */
#include "quarn/quarn/runtime/scroll/glide.hpp"

#include <cmath>

namespace quarn::runtime::scroll {

bool glide_axis(double& offset, Glide& glide, quarn_motion::spring::Spring spring, double target, float dt) {
    if (!glide.active)
        return false;
    const auto s = spring.sample(float(offset - target), glide.velocity, 0.0f, dt);
    // Both must be small: a fast pass through the target would otherwise stop there.
    if (std::fabs(s.value) < 0.1f && std::fabs(s.velocity) < 4.0f) {
        offset = target;
        glide.active = false;
        return false;
    }
    offset = target + s.value;
    glide.active = true;
    glide.velocity = s.velocity;
    return true;
}

} // namespace quarn::runtime::scroll

/*
 * Splits an overshoot by inverting smoothstep: the rest weight r solves 3r² - 2r³ = x.
 */
#include "quarn/quarn/runtime/scroll/edge.hpp"

#include <cmath>

#include "quarn/quarn/render/num.hpp"

namespace quarn::runtime::scroll {

Partial partial(float v, float x) {
    if (v <= 0 || x <= 0)
        return {0, 0, x};
    if (x >= 1)
        return {v, 0, x};
    namespace num = render::num;
    const float y = num::clamp(2 * x - 1, -1.0f, 1.0f);
    // Capped so the division by 1 - t stays finite; x = 0.5 gives t = 0.5, distance 2v.
    const float t = num::clamp(0.5f - std::sin(std::asin(y) / 3.0f), 0.0f, 0.995f);
    return {v / (1 - t), t, 1 - t};
}

} // namespace quarn::runtime::scroll

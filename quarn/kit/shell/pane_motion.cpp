#include "quarn/kit/shell/pane_motion.hpp"
#include "quarn/quarn/el/names.hpp"

#include <algorithm>
#include <cmath>

namespace quarn_kit::shell::split {

using namespace quarn::el::names;

namespace {

constexpr float STEP = 1.0f / FADE_SAMPLES_PER_SECOND;
constexpr int LAST_STEP = 4 * int(FADE_SAMPLES_PER_SECOND); // no search past 4 s

MotionSpec tween(float seconds, Easing easing) {
    MotionSpec m;
    m.layer = Layer::tween(seconds, easing);
    return m;
}

} // namespace

quarn_motion::spring::Spring pane_spring(quarn_motion::spring::Spring base,
                                         std::optional<DurationRange> range, float width) {
    if (!range)
        return base;
    const float w = std::max(width, 0.0f);
    return base.with_duration(
        std::clamp(base.duration * std::sqrt(w / range->reference), range->min, range->max));
}

std::optional<MotionSpec> pane_motion(bool opening, bool reduced_motion, quarn_motion::spring::Spring spring,
                                      std::optional<float> fade_threshold, float reduced_fade) {
    if (reduced_motion) {
        if (reduced_fade <= 0)
            return std::nullopt;
        return tween(reduced_fade, Easing::cubic(0.42f, 0, 0.58f, 1));
    }
    if (!fade_threshold) {
        if (opening)
            return tween(spring.duration * 0.5f, Easing::cubic(0, 0, 0.58f, 1));
        return tween(spring.duration * 0.35f, Easing::cubic(0.42f, 0, 1, 1));
    }
    const float e = *fade_threshold;
    if (opening) {
        // The content fades in over the time the pane takes to pass the threshold.
        int k = 1;
        if (e > 0)
            while (k < LAST_STEP && spring.sample(0, 0, 1, float(k) * STEP).value < e)
                ++k;
        return tween(std::max(float(k) * STEP, STEP), Easing::cubic(0.42f, 0, 1, 1));
    }
    const auto value = [&](float t) { return spring.sample(1, 0, 0, t).value; };
    int k = 0;
    while (k < LAST_STEP && value(float(k) * STEP) > e)
        ++k;
    float lo = std::max(float(k - 1) * STEP, 0.0f), hi = float(k) * STEP;
    for (int i = 0; i < 24; ++i) {
        const float mid = (lo + hi) / 2;
        (value(mid) > e ? lo : hi) = mid;
    }
    // Until the crossing the content stays; from there its opacity is the spring's value over
    // the threshold, so it runs the same spring scaled by 1 / e.
    MotionSpec m;
    m.layer = Layer::from_spring(spring);
    m.delay = hi;
    m.velocity_mode = quarn_motion::layer::VelocityMode::Given;
    m.velocity = spring.sample(1, 0, 0, hi).velocity / e;
    return m;
}

} // namespace quarn_kit::shell::split

/*
 * Animates a window frame as four independent springs and rounds frames to device pixels. retarget
 * samples the running animation, so the new one takes over its place and speed, and computes the
 * settle time that sample checks. Nothing advances between calls: each sample is worked out afresh
 * from the start values.
 */
#include "quarn/quarn/window/frame_anim.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/motion/spring.hpp"

namespace quarn::window {

namespace {

quarn_motion::spring::Spring spring_of(const FrameSpring& s) { return {s.duration, s.bounce}; }

} // namespace

Frame4 snap(Frame4 f, float scale) {
    // At scale 2, 10.3 becomes 20.6, rounds to 21 and returns as 10.5.
    for (float& v : f)
        v = std::round(v * scale) / scale;
    return f;
}

FrameSample FrameAnim::sample(double t) const {
    if (spring.kind != FrameSpring::Kind::Spring || t >= settle)
        return {target, {}};
    float elapsed = float(std::max(t - start, 0.0));
    FrameSample out;
    auto sp = spring_of(spring);
    for (int i = 0; i < 4; ++i) {
        auto st = sp.sample(from[i], velocity[i], target[i], elapsed);
        out.value[i] = st.value;
        out.velocity[i] = st.velocity;
    }
    return out;
}

FrameAnim FrameAnim::retarget(const FrameAnim* running, FrameSpring spring, Frame4 current, Frame4 target,
                              double t) {
    FrameSample at = running ? running->sample(t) : FrameSample{current, {}};
    double length = 0;
    if (spring.kind == FrameSpring::Kind::Spring) {
        auto sp = spring_of(spring);
        for (int i = 0; i < 4; ++i)
            length = std::max(
                length, double(sp.settling_duration_from(at.value[i], at.velocity[i], target[i], 0.25f)));
    } else {
        // With no spring the length stays 0, so settle equals t and sample gives the target at
        // once.
        at.velocity = {};
    }
    return FrameAnim{t, at.value, at.velocity, target, t + length, spring};
}

void FrameAnim::shift(float dx, float dy) {
    // Shifting both ends equally keeps the distance left to travel, so velocity and settle still
    // hold.
    from[0] += dx;
    target[0] += dx;
    from[1] += dy;
    target[1] += dy;
}

} // namespace quarn::window

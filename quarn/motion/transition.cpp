/*
 * Folds two presence transitions into one, combining the enter halves and the exit halves
 * separately. Argument order matters, since several fields prefer the first.
 */
#include "quarn/motion/transition.hpp"

#include <cmath>

namespace quarn_motion::transition {

namespace {

Half combine(const Half& a, const Half& b) {
    Half h;
    const Half& clip = a.clip_edge == NO_CLIP ? b : a;
    h.clip_radius = clip.clip_radius;
    h.clip_edge = clip.clip_edge;
    h.opacity = a.opacity * b.opacity;
    h.scale = a.scale * b.scale;
    // The product of both scales has a single anchor: 0.5 and 0.8 give 0.4 around the anchor of
    // `a`.
    const Half& anchor = a.scale == 1.0f ? b : a;
    h.anchor_x = anchor.anchor_x;
    h.anchor_y = anchor.anchor_y;
    h.offset_x = a.offset_x + b.offset_x;
    h.offset_y = a.offset_y + b.offset_y;
    h.offset_fx = a.offset_fx + b.offset_fx;
    h.offset_fy = a.offset_fy + b.offset_fy;
    h.blur = std::fmax(a.blur, b.blur);
    h.deep_scale = a.deep_scale || b.deep_scale;
    return h;
}

} // namespace

Transition Transition::combined(const Transition& a, const Transition& b) {
    Transition t;
    t.springs = a.springs;
    t.inert_while_leaving = a.inert_while_leaving;
    t.enter = combine(a.enter, b.enter);
    t.exit = combine(a.exit, b.exit);
    return t;
}

} // namespace quarn_motion::transition

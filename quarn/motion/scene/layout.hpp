#pragma once
// How a node moves when layout gives it a new rect.

#include <optional>
#include <utility>

#include "quarn/motion/layer.hpp"

namespace quarn_motion::scene {

struct LayoutAnim {
    layer::MotionSpec horizontal; // left and right edges (x and width)
    layer::MotionSpec vertical;   // top and bottom edges (y and height)
    // Leading then trailing edge; when present they replace horizontal and vertical. The
    // leading edge is the one on the side the node moves toward.
    std::optional<std::pair<layer::MotionSpec, layer::MotionSpec>> edges;
    // Travel along a path from the current pose to the new rect (ignored under reduced motion).
    bool path = false;

    static LayoutAnim instant() { return {}; }
    static LayoutAnim springs(float duration, float bounce);
    bool is_instant() const;
    // A copy whose horizontal spring runs at 0.78 of its duration, so the width settles
    // before the position. Other records are copied unchanged.
    LayoutAnim width_leads() const;
};

// A spec that jumps: layer none, every other field zero.
inline bool is_instant(const layer::MotionSpec& s) { return s == layer::MotionSpec{}; }

// The length a trace intent reports for a motion: spring, tween and cubic their duration,
// decay 1 / rate, none 0.
float intent_value(const layer::MotionSpec& s);

} // namespace quarn_motion::scene

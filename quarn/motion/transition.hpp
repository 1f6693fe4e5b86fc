#pragma once
// The presence transition of a scene node: how it enters and how it leaves.

#include <cstdint>

#include "quarn/motion/spring.hpp"

namespace quarn_motion::transition {

// Clip edge values: 0 right, 1 left, 2 bottom, 3 top; NO_CLIP turns the clip reveal off.
inline constexpr std::uint8_t NO_CLIP = 4;

// One half of a transition: the pose a node enters from or leaves toward.
struct Half {
    float clip_radius = 0.0f;
    std::uint8_t clip_edge = NO_CLIP;
    float opacity = 1.0f;
    float scale = 1.0f;
    float anchor_x = 0.5f, anchor_y = 0.5f;   // fractions of the size
    float offset_x = 0.0f, offset_y = 0.0f;   // points
    float offset_fx = 0.0f, offset_fy = 0.0f; // fractions of the width and height
    float blur = 0.0f;
    bool deep_scale = false;

    bool operator==(const Half&) const = default;
};

struct Transition {
    spring::SpringPair springs{{0.3f, 0.0f}, {0.24f, 0.0f}};
    Half enter;
    Half exit;
    bool inert_while_leaving = false;

    // Merges two transitions half by half: springs and the inert flag from `a`; clip from
    // `a` unless it has none; opacity and scale multiply; anchor from `a` unless its scale is
    // exactly 1; offsets add; blur is the larger; deep scale if either asks.
    static Transition combined(const Transition& a, const Transition& b);

    bool operator==(const Transition&) const = default;
};

} // namespace quarn_motion::transition

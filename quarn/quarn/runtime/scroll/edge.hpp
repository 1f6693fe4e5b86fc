#pragma once
// The rubber-band edge of an overscrolled view: an overshoot fraction split into weights.

namespace quarn::runtime::scroll {

struct Partial {
    float distance; // the overshoot scaled by the rest weight
    float edge;     // weight of the edge
    float rest;     // weight of the rest
    bool operator==(const Partial&) const = default;
};

Partial partial(float v, float x);

} // namespace quarn::runtime::scroll

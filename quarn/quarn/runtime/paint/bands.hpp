#pragma once
// Big shadows and rings drawn as four bands around the box that covers their middle, so
// the GPU never shades the part nobody sees.

#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::bands {

// How far a continuous corner of radius r reaches into its box, per unit radius.
inline constexpr float CONTINUOUS_REACH = 1.5286648f;

// `inner` is (x0, y0, x1, y1) relative to the instance's rect origin.
void push_banded(std::vector<render::Instance>& out, const render::Instance& instance, render::F4 inner,
                 float margin);

// A finished kind-0 ring, banded around its inner box.
void push_ring(std::vector<render::Instance>& out, const render::Instance& ring);

} // namespace quarn::runtime::bands

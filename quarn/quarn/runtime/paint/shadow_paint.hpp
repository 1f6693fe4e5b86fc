#pragma once
// Box shadows as one analytic gaussian record, a plain rect or ring when unblurred, or four
// bands when the node covers the middle.

#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::shadow_paint {

using render::F4;

struct Shadow {
    float offset_x = 0, offset_y = 0; // logical points
    float blur = 0;
    float spread = 0; // logical points
};

struct ShadowContext {
    bool cut_out = false; // keep the node's own box clear
    float cut_out_radius = 0;
    float origin[2] = {0, 0}; // node rect, device pixels
    float size[2] = {0, 0};
    F4 radii;         // the shadow's corner radii, device pixels
    F4 outline_radii; // the node's corner radii; negative = continuous
    float scale = 1;
    float blur_scale = 1;
    float opacity = 1;
    F4 clip = render::NO_CLIP;
    F4 fades;
    bool encode = false;
    bool ring = false; // bands around the node's box
};

void push_shadow(std::vector<render::Instance>& out, const Shadow& shadow, F4 colour,
                 const ShadowContext& cx);

} // namespace quarn::runtime::shadow_paint

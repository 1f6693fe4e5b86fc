#pragma once
// The paint state a node inherits from its ancestors. A default-made one is the root's:
// nothing clipped, unscaled, fully opaque, nothing else inherited.

#include <array>
#include <cstdint>
#include <optional>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::types {

struct Inh {
    render::F4 clip = render::NO_CLIP;        // what the node paints inside, device pixels
    render::F4 fade_clip = render::NO_CLIP;   // the rect the edge fades are measured against
    render::F4 hit_clip = render::NO_CLIP;    // what hit tests of the node are limited to
    render::F4 screen_clip = render::NO_CLIP; // the clip in screen space inside turned layers
    std::array<float, 2> scale{1.0f, 1.0f};
    float opacity = 1.0f;         // the product of the ancestors' opacities
    float group_opacity = 1.0f;   // of an enclosing group that fades as one
    std::array<float, 4> fades{}; // edge fade lengths: left, top, right, bottom
    std::array<float, 2> offset{};
    float blur = 0.0f;
    std::uint32_t turn = 0; // 1-based index of the enclosing turned layer, 0 outside any
    std::optional<std::array<float, 8>> rounded_clip; // a pending rounded clip: rect, then radii
    std::optional<float> hover;                       // an enclosing group's hover progress
};

} // namespace quarn::runtime::types

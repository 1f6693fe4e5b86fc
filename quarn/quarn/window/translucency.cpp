#include "quarn/quarn/window/translucency.hpp"

#include <algorithm>

namespace quarn::window::translucency {

std::optional<AlphaMode> alpha_mode(AlphaOffer o) {
    if (o.premultiplied)
        return AlphaMode::Premultiplied;
    if (o.post_multiplied)
        return AlphaMode::PostMultiplied;
    if (o.inherit)
        return AlphaMode::Inherit;
    return std::nullopt;
}

float clamp_radius(float a, float b, float c, float d, float width, float height) {
    const float largest = std::max({0.0f, a, b, c, d});
    return std::max(0.0f, std::min(largest, std::min(width, height) * 0.5f));
}

} // namespace quarn::window::translucency

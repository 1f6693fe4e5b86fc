/*
 * Tests the offered flags in a fixed order and returns the first match, so post_multiplied and
 * inherit together give PostMultiplied.
 */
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

} // namespace quarn::window::translucency

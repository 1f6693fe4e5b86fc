#pragma once
// A window's translucency: which composite alpha a translucent surface uses, the votes that
// decide whether frames present inside the window's transaction, and the one corner radius a
// system-material region gets.

#include <cstdint>
#include <optional>

#include "quarn/quarn/system_material/system_material.hpp"

namespace quarn::window::translucency {

enum class AlphaMode : std::uint8_t { Premultiplied, PostMultiplied, Inherit };

struct AlphaOffer {
    bool premultiplied = false, post_multiplied = false, inherit = false;
};

// Premultiplied when offered, else post-multiplied, else inherit; none for an opaque-only surface.
std::optional<AlphaMode> alpha_mode(AlphaOffer offer);

// Who wants frames presented inside the window's transaction; the effective value is any of
// the three, and `applied` is what the surface was last told.
struct PresentVotes {
    bool pacing = false, materials = false, live_resize = false, applied = false;
    bool effective() const { return pacing || materials || live_resize; }
    // After a vote changed: the value to apply, when it differs from the applied one.
    std::optional<bool> recompute() {
        if (effective() == applied)
            return std::nullopt;
        applied = effective();
        return applied;
    }
};

using system_material::clamp_radius;

} // namespace quarn::window::translucency

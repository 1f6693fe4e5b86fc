#pragma once
// Effect and backdrop-blur slots: instances the renderer fills in later passes (an effect over
// an element's rect, the blurred backdrop behind it), pushed into a node's instance list.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::paint_slots {

using render::F4;
using render::Instance;
using render::U4;

struct EffectSlot {
    float strength = 1.0f; // multiplies the intensity
    F4 params;             // the effect's own parameter block
    bool flag = false;
    std::uint32_t size = 0; // 16-bit width, 16-bit height
};

struct BaseRecord {
    F4 rect;
    F4 radii;
    F4 clip = render::NO_CLIP;
    U4 fade;
};

struct Pushed {
    bool grouped = false;
    std::size_t index = 0; // of the effect instance
};

// One effect instance at full opacity; else wrapped in a group composited at the opacity.
Pushed push_effect(std::vector<Instance>& out, const EffectSlot& slot, const BaseRecord& base,
                   float intensity, float opacity);

struct BlurSlot {
    F4 rect;
    F4 radii;
    bool inverted = false;
};

struct ClipRecord {
    F4 clip = render::NO_CLIP; // min x, min y, max x, max y
    F4 fades;                  // left, top, right, bottom
    F4 reference;              // the rect fades start from
};

struct RoundedClip {
    F4 clip; // min x, min y, max x, max y
    F4 radii;
};

// The blur instance; returns the edge radii the caller uses: (±r, −r, half the shorter side, 0.5).
F4 push_backdrop_blur(std::vector<Instance>& out, const BlurSlot& slot, const ClipRecord& clip,
                      const std::optional<RoundedClip>& rounded, float strength, float scale, float opacity);

} // namespace quarn::runtime::paint_slots

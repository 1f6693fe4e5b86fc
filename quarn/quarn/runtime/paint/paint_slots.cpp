/*
 * Appends effect and backdrop-blur instances to the caller's list and keeps no state between
 * calls. List order matters: a translucent effect sits between the instance that opens its group
 * and the one that ends it. Each instance's kind travels as a float in params.y.
 */
#include "quarn/quarn/runtime/paint/paint_slots.hpp"

#include <algorithm>

namespace quarn::runtime::paint_slots {

Pushed push_effect(std::vector<Instance>& out, const EffectSlot& slot, const BaseRecord& base,
                   float intensity, float opacity) {
    Instance fx;
    fx.rect = base.rect;
    fx.radii = base.radii;
    fx.fill = F4{0, 0, 0, 1};
    // The high 16 bits are the width, the low 16 the height: 0x00400020 gives 64 and 32.
    fx.border = F4{static_cast<float>(slot.size >> 16), static_cast<float>(slot.size & 0xffff), 0, 0};
    fx.params = F4{slot.flag ? 1.0f : 0.0f, float(render::EffectSlot), intensity * slot.strength, intensity};
    fx.uv = slot.params;
    fx.clip = base.clip;
    fx.fade = base.fade;
    if (opacity >= 1.0f) {
        out.push_back(fx);
        return {false, out.size() - 1};
    }
    Instance group;
    group.rect = base.rect;
    group.fill = F4{0, 0, 0, std::max(opacity, 0.0f)};
    group.params = F4{0, float(render::LAYER), 0, 0};
    group.clip = base.clip;
    group.fade = base.fade;
    out.push_back(group);
    // The group already carries the base clip.
    fx.clip = render::NO_CLIP;
    out.push_back(fx);
    // Taken before the end marker is pushed: 1 for a list that began empty.
    std::size_t index = out.size() - 1;
    Instance end;
    end.clip = F4{};
    end.params = F4{0, float(render::ScopeEnd), 0, 0};
    out.push_back(end);
    return {true, index};
}

F4 push_backdrop_blur(std::vector<Instance>& out, const BlurSlot& slot, const ClipRecord& clip,
                      const std::optional<RoundedClip>& rounded, float strength, float scale, float opacity) {
    F4 c = clip.clip;
    std::optional<std::uint32_t> packed;
    if (rounded) {
        F4 i{std::max(c.x, rounded->clip.x), std::max(c.y, rounded->clip.y), std::min(c.z, rounded->clip.z),
             std::min(c.w, rounded->clip.w)};
        c = i;
        // Corners stay rounded only while the other clip leaves the rounded one whole; a tighter
        // edge makes it a plain rectangle.
        if (i == rounded->clip)
            packed = render::pack_clip_radii(rounded->clip, rounded->radii);
    }
    Instance b;
    b.rect = slot.rect;
    b.radii = slot.inverted ? F4{-slot.radii.x, -slot.radii.y, -slot.radii.z, -slot.radii.w} : slot.radii;
    b.fill = F4{0, 0, 0, opacity};
    b.params = F4{strength * scale, float(render::BackdropBlur), 0, scale};
    b.clip = c;
    b.fade = render::pack_fade(clip.fades, clip.reference, c);
    // Must follow pack_fade, whose assignment would overwrite w.
    if (packed)
        b.fade.w = *packed;
    out.push_back(b);
    float half = std::min(slot.rect.z, slot.rect.w) / 2;
    float largest = std::max({slot.radii.x, slot.radii.y, slot.radii.z, slot.radii.w});
    // A 40 by 20 rect with largest radius 30 gives half 10 and r 10.
    float r = std::clamp(largest, 0.0f, half);
    return F4{slot.inverted ? -r : r, -r, half, 0.5f};
}

} // namespace quarn::runtime::paint_slots

/*
 * Packs rounded and soft clips into the words of Instance::fade, and opens and closes layers in
 * the instance list. begin_layer stores opacity, blending and blur in the opening record, and
 * end_layer reads them back from the same fields, so the two must agree. Painters append the
 * layer's children between those calls. Closing then either rewrites a single child and erases the
 * opening record, or appends an end record.
 */
#include "quarn/quarn/render/instance.hpp"

#include <bit>
#include <cmath>

#include "quarn/quarn/render/num.hpp"

namespace quarn::render {

namespace {

// The largest f32 below 2^65: a single radius never reaches the exponent whose bits 30 and
// 29 are both set, which marks the four-corner form.
constexpr float MAX_SINGLE_RADIUS = 3.6893486e19f;

} // namespace

// Four equal corners keep full precision as the bits of one float, and square corners give 0.
// Mixed corners share the word at 7 bits each, marked by bits 30 and 29. On a large clip, radii
// {4, 4, 0, 0} count as 8, 8, 0, 0 half pixels and give 0x60000408.
uint32_t pack_clip_radii(F4 clip, F4 radii) {
    const float limit = num::max(num::min(clip.z - clip.x, clip.w - clip.y) * 0.5f, 0.0f);
    const float in[4] = {radii.x, radii.y, radii.z, radii.w};
    float c[4], s[4];
    bool negative = false;
    for (int i = 0; i < 4; ++i) {
        c[i] = num::min(num::min(std::fabs(in[i]), limit), MAX_SINGLE_RADIUS);
        s[i] = (in[i] < 0.0f && c[i] > 0.0f) ? -c[i] : c[i];
        negative = negative || s[i] < 0.0f;
    }
    if (s[0] == s[1] && s[1] == s[2] && s[2] == s[3])
        return c[0] == 0.0f ? 0u : std::bit_cast<uint32_t>(s[0]);

    // The largest corner picks the step for the whole word: 127 half pixels reach 63.5, and beyond
    // that two-pixel steps reach 254. Bit 31 is shared as well, so the signs of single corners are
    // lost.
    const float m = num::max(num::max(c[0], c[1]), num::max(c[2], c[3]));
    const bool coarse = m > 63.5f;
    const float multiplier = coarse ? 0.5f : 2.0f;
    uint32_t word = (1u << 30) | (1u << 29);
    if (coarse)
        word |= 1u << 28;
    if (negative)
        word |= 1u << 31;
    for (int i = 0; i < 4; ++i) {
        uint32_t v = num::round_u32(c[i] * multiplier);
        if (v > 127)
            v = 127;
        word |= v << (7 * i);
    }
    return word;
}

uint16_t to_half(float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t abs = bits & 0x7fffffffu;
    if (abs >= 0x7f800000u) // infinity or NaN
        return static_cast<uint16_t>(sign | 0x7c00u | (abs > 0x7f800000u ? 0x200u : 0));
    if (abs >= 0x477ff000u) // rounds above 65504
        return static_cast<uint16_t>(sign | 0x7c00u);
    if (abs < 0x38800000u) { // subnormal half (or zero)
        if (abs < 0x33000000u)
            return static_cast<uint16_t>(sign);
        const uint32_t exp = abs >> 23;
        const uint32_t mant = (abs & 0x7fffffu) | 0x800000u;
        // Scales the mantissa so that h counts steps of 2^-24. An input of 2^-25 gives a shift of
        // 24 and an exact tie, which goes to the even neighbour, zero.
        const uint32_t shift = 126 - exp; // 14..24
        uint32_t h = mant >> shift;
        const uint32_t rem = mant & ((1u << shift) - 1);
        const uint32_t half = 1u << (shift - 1);
        if (rem > half || (rem == half && (h & 1)))
            ++h;
        return static_cast<uint16_t>(sign | h);
    }
    // Moves the exponent bias from 127 to 15 and drops 13 mantissa bits: 1.0 is 0x3f800000 and
    // becomes 0x3c00. A carry from rounding up runs on into the exponent, which is the correct
    // next half.
    uint32_t h = ((abs - 0x38000000u) >> 13);
    const uint32_t rem = abs & 0x1fffu;
    if (rem > 0x1000u || (rem == 0x1000u && (h & 1)))
        ++h;
    return static_cast<uint16_t>(sign | h);
}

U4 pack_fade(F4 fades, F4 origin, F4 clip) {
    const float f[4] = {fades.x, fades.y, fades.z, fades.w};
    const float inside[4] = {clip.x - origin.x, clip.y - origin.y, origin.z - clip.z, origin.w - clip.w};
    uint32_t offsets = 0;
    uint16_t halves[4];
    for (int i = 0; i < 4; ++i) {
        if (f[i] > 0.0f) {
            // The share of the fade that the hard clip has already cut away. A clip edge 5 pixels
            // inside a 20 pixel fade gives 0.25, stored as 64.
            const float offset = num::clamp(inside[i] / f[i], 0.0f, 1.0f);
            offsets |= num::to_u32(std::floor(offset * 255.0f + 0.5f)) << (8 * i);
        }
        halves[i] = to_half(num::clamp(f[i], 0.0f, 65504.0f));
    }
    return U4{halves[0] | (uint32_t(halves[1]) << 16), halves[2] | (uint32_t(halves[3]) << 16), offsets, 0};
}

// Set clip and the other fade words first: the radii are limited by the clip, and assigning a
// pack_fade result afterwards would put fade.w back to 0.
void Instance::round_clip_corners(F4 r) { fade.w = pack_clip_radii(clip, r); }

Instance Instance::begin_layer(F4 rect, F4 clip, LayerStyle style) {
    const float opacity = num::clamp(style.opacity, 0.0f, 1.0f);
    const float blur = num::clamp(style.blur, 0.0f, 64.0f);
    Instance l;
    l.rect = rect;
    l.fill = F4{0, 0, 0, opacity};
    l.params = F4{style.additive ? 1.0f : 0.0f, float(LAYER), blur, 0};
    l.clip = clip;
    const float r = style.corner_radius;
    l.fade = U4{0, 0, 0, pack_clip_radii(clip, F4{r, r, r, r})};
    return l;
}

namespace {

bool unclipped(const F4& clip, const U4& fade) { return clip == NO_CLIP && fade == U4{}; }

F4 scaled(F4 c, float k) { return F4{c.x * k, c.y * k, c.z * k, c.w * k}; }

} // namespace

void end_layer(std::vector<Instance>& instances, std::span<PaintSlot> slots, std::vector<uint32_t>& ids,
               size_t begin, size_t first_slot, size_t surfaces) {
    const Instance layer = instances[begin];
    const size_t n = instances.size() - begin - 1;
    const size_t k = first_slot < slots.size() ? slots.size() - first_slot : 0;
    const float opacity = layer.fill.w;

    bool candidate =
        n + k + surfaces < 2 && layer.params.x == 0.0f && layer.params.z == 0.0f && layer.params.w == 0.0f;
    // border.y holds the angle of a turned layer. A child can't take that over, but an empty
    // turned layer may still go.
    if (n + k + surfaces == 1 && layer.border.y != 0.0f)
        candidate = false;
    if (n == 1 && instances[begin + 1].kind() == EffectSlot && opacity != 1.0f)
        candidate = false;

    bool inherit = false;
    if (candidate) {
        // The child can take over the layer's clip and fade when it has none of its own and the
        // layer's corners are square. Failing that, the layer folds if it clips nothing itself.
        inherit = layer.fade.w == 0;
        if (inherit && n == 1)
            inherit = unclipped(instances[begin + 1].clip, instances[begin + 1].fade);
        if (inherit && k == 1)
            inherit = unclipped(slots[first_slot].clip, slots[first_slot].fade);
        candidate = inherit || unclipped(layer.clip, layer.fade);
    }

    if (!candidate) {
        Instance end;
        end.clip = F4{};
        end.params.y = float(ScopeEnd);
        instances.push_back(end);
        // Keeps ids parallel to instances: the end record follows the same node as the opening
        // one.
        if (begin < ids.size())
            ids.push_back(ids[begin]);
        return;
    }

    if (n == 1) {
        Instance& child = instances[begin + 1];
        if (inherit) {
            child.clip = layer.clip;
            child.fade = layer.fade;
        }
        // Colours are premultiplied, so opacity scales the four components alike: {0.8, 0, 0, 0.8}
        // at 0.5 becomes {0.4, 0, 0, 0.4}.
        child.fill = scaled(child.fill, opacity);
        child.border = scaled(child.border, opacity);
        if (child.kind() == GRADIENT)
            child.uv = scaled(child.uv, opacity);
    } else if (k == 1) {
        PaintSlot& slot = slots[first_slot];
        if (inherit) {
            slot.clip = layer.clip;
            slot.fade = layer.fade;
        }
        slot.opacity *= opacity;
        slot.layers -= 1;
    }
    instances.erase(instances.begin() + static_cast<ptrdiff_t>(begin));
    if (begin < ids.size())
        ids.erase(ids.begin() + static_cast<ptrdiff_t>(begin));
}

} // namespace quarn::render

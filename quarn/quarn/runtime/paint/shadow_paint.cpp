/*
 * Turns one box shadow into draw records appended to the caller's list. The node's box is shifted
 * by the offset and grown by the spread, then goes out as a plain rect or ring when there is no
 * blur, or as a gaussian record, whole or split into bands.
 */
#include "quarn/quarn/runtime/paint/shadow_paint.hpp"

#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/runtime/paint/bands.hpp"
#include "quarn/quarn/runtime/paint/blend.hpp"

namespace quarn::runtime::shadow_paint {

namespace num = render::num;

void push_shadow(std::vector<render::Instance>& out, const Shadow& shadow, F4 colour,
                 const ShadowContext& cx) {
    const float s = shadow.spread * cx.scale;
    const float x = cx.origin[0] + shadow.offset_x * cx.scale - s;
    const float y = cx.origin[1] + shadow.offset_y * cx.scale - s;
    const F4 rect{x, y, cx.size[0] + 2 * s, cx.size[1] + 2 * s};
    // A square corner stays square: with s = 8 a radius of 6 becomes 14, while 0 stays 0.
    auto grow = [s](float r) { return r > 0 ? num::max(r + s, 0.0f) : 0.0f; };
    const F4 radii{grow(cx.radii.x), grow(cx.radii.y), grow(cx.radii.z), grow(cx.radii.w)};
    const F4 c = blend::premul(colour, cx.encode, cx.opacity);

    render::Instance i;
    i.rect = rect;
    i.radii = radii;
    i.clip = cx.clip;
    i.fade = render::pack_fade(cx.fades, cx.clip, cx.clip);
    const bool centred = shadow.offset_x == 0 && shadow.offset_y == 0;
    // An unblurred shadow that is offset and cut out falls through to the gaussian, at the minimum
    // sigma of 0.5.
    if (shadow.blur <= 0 && (!cx.cut_out || centred)) {
        if (centred && s <= 0)
            return;
        if (centred)
            i.border = c; // only the ring around the node shows
        else
            i.fill = c;
        i.params = F4{centred ? s : 0.0f, float(render::RoundedRect), 0, 1};
        out.push_back(i);
        return;
    }

    const float sigma = num::max(shadow.blur * cx.blur_scale * 0.5f, 0.5f);
    i.fill = c;
    i.params = F4{0, float(render::SHADOW), sigma, 1};
    if (cx.cut_out) {
        i.uv = F4{cx.origin[0] - x, cx.origin[1] - y, cx.size[0], cx.size[1]};
        // The cut-out radius takes the fourth corner's slot.
        i.radii.w = cx.cut_out_radius;
    }
    if (!cx.ring) {
        out.push_back(i);
        return;
    }
    const float r[4] = {cx.outline_radii.x, cx.outline_radii.y, cx.outline_radii.z, cx.outline_radii.w};
    float reach = 0;
    for (float ri : r)
        reach = num::max(reach, ri >= 0 ? ri : -bands::CONTINUOUS_REACH * ri);
    // Insets the middle past the corner curves: radii of 8 give l = 9.
    const float l = 1 + reach;
    const float bx = cx.origin[0] - x, by = cx.origin[1] - y;
    bands::push_banded(out, i, F4{bx + l, by + l, bx + cx.size[0] - l, by + cx.size[1] - l}, 3 * sigma + 1);
}

} // namespace quarn::runtime::shadow_paint

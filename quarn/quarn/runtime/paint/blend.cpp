/*
 * Prepares colours for blending and packs glyphs into instance records.
 */
#include "quarn/quarn/runtime/paint/blend.hpp"

#include <cmath>

namespace quarn::runtime::blend {

float encode(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

F4 premul(F4 c, bool enc, float opacity) {
    // The curve is not linear, so it must run before the multiplication; alpha itself is never
    // encoded.
    if (enc) {
        c.x = encode(c.x);
        c.y = encode(c.y);
        c.z = encode(c.z);
    }
    const float a = opacity * c.w;
    return F4{c.x * a, c.y * a, c.z * a, a};
}

render::Instance glyph(const Glyph& g, F4 colour, F4 clip, F4 fades) {
    render::Instance i;
    // A v of 5000 lies on page 2, at 5000 - 4096 = 904.
    const float page = std::floor(g.v / 2048.0f);
    i.rect = g.rect;
    i.fill = colour;
    i.params = F4{0, float(render::GLYPH), page, 1};
    i.uv = F4{g.u, g.v - 2048.0f * page, 0, 0};
    i.clip = clip;
    i.fade = render::pack_fade(fades, clip, clip);
    return i;
}

} // namespace quarn::runtime::blend

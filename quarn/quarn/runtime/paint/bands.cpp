/*
 * Splits a large instance into four copies that differ only in the window carried in `uv`, and
 * works out for rings how big the undrawn middle may be.
 */
#include "quarn/quarn/runtime/paint/bands.hpp"

#include "quarn/quarn/render/num.hpp"

namespace quarn::runtime::bands {

namespace num = render::num;
using render::F4;

void push_banded(std::vector<render::Instance>& out, const render::Instance& instance, F4 inner, float m) {
    const float w = instance.rect.z, h = instance.rect.w;
    // An instance whose `uv` is already in use goes out whole, as the window would overwrite it.
    const bool split = inner.z - inner.x >= 96.0f && inner.w - inner.y >= 96.0f && instance.uv == F4{} &&
                       inner.z < m + w && inner.w < m + h && inner.y > -m && inner.x >= 1.0f;
    if (!split) {
        out.push_back(instance);
        return;
    }
    // The bands meet without overlapping, so no pixel blends twice. All right edges are stored
    // negated; inner.x >= 1 keeps the left band's below zero.
    const F4 windows[4] = {
        {-m, -m, -(m + w), inner.y},           // top
        {-m, inner.y, -inner.x, inner.w},      // left
        {inner.z, inner.y, -(m + w), inner.w}, // right
        {-m, inner.w, -(m + w), m + h},        // bottom
    };
    for (const F4& window : windows) {
        render::Instance band = instance;
        band.uv = window;
        out.push_back(band);
    }
}

void push_ring(std::vector<render::Instance>& out, const render::Instance& ring) {
    const float r[4] = {ring.radii.x, ring.radii.y, ring.radii.z, ring.radii.w};
    float corner = 0;
    for (float ri : r)
        corner = num::max(corner, ri >= 0 ? ri : -CONTINUOUS_REACH * ri);
    const float s = ring.params.z;
    // With params.x 2, radius 10 and s 0 the reach is 13.5: a 200 by 150 ring leaves 173 by 123
    // and splits, while at height 120 only 93 remain and it stays whole.
    const float reach = ring.params.x + corner + num::max(s, 0.5f) + 1.0f;
    push_banded(out, ring, F4{reach, reach, ring.rect.z - reach, ring.rect.w - reach}, 2.0f * s + 1.0f);
}

} // namespace quarn::runtime::bands

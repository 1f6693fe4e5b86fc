#pragma once
// The colour rule every painter shares: optional sRGB encoding (for targets that blend in
// sRGB space), then premultiplication by alpha times the node's opacity.

#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::blend {

using render::F4;

struct Glyph {
    F4 rect;    // x, y, width, height
    float u, v; // atlas position; pages stack in rows of 2048
};

// Linear to sRGB-encoded.
float encode(float c);

F4 premul(F4 colour, bool encode, float opacity);

// One kind-2 record for a glyph.
render::Instance glyph(const Glyph& g, F4 colour, F4 clip, F4 fades);

} // namespace quarn::runtime::blend

#pragma once
// The GPU record of one drawn quad. Every painter appends these to the frame's list and
// the renderer uploads the list unchanged as a per-instance vertex buffer, so the layout is
// fixed byte for byte: eight 16-byte words, no padding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/render/num.hpp"

namespace quarn::render {

struct F4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const F4&) const = default;
};
struct U4 {
    uint32_t x = 0, y = 0, z = 0, w = 0;
    bool operator==(const U4&) const = default;
};

// The unclipped clip rectangle.
inline constexpr F4 NO_CLIP{-1000000.0f, -1000000.0f, 1000000.0f, 1000000.0f};

// The overlap of two clip rectangles (min x, min y, max x, max y). Where they don't meet the
// edges cross, and nothing passes; a NaN edge gives way to the other one.
inline F4 intersect(F4 a, F4 b) {
    return F4{num::max(a.x, b.x), num::max(a.y, b.y), num::min(a.z, b.z), num::min(a.w, b.w)};
}

// Instance kinds (params.y).
enum Kind : int {
    RoundedRect = 0,
    SHADOW = 1,
    GLYPH = 2,
    InsetShadow = 3,
    GRADIENT = 4,
    STROKE = 5,
    TRIANGLE = 6,
    IMAGE = 7,
    LAYER = 8,
    ScopeEnd = 9,
    DashedRing = 10,
    GradientStop = 11,
    EffectSlot = 12,
    BackdropBlur = 13,
};

struct LayerStyle {
    float opacity = 1.0f;
    float blur = 0.0f;
    float corner_radius = 0.0f;
    bool additive = false;
};

struct Instance {
    F4 rect;   // x, y, width, height in window device pixels
    F4 radii;  // top-left, top-right, bottom-right, bottom-left; negative = continuous corner
    F4 fill;   // premultiplied linear RGBA
    F4 border; // premultiplied linear RGBA
    F4 params; // y is the kind
    F4 uv;
    F4 clip = NO_CLIP; // min x, min y, max x, max y
    U4 fade;           // packed soft clip

    int kind() const { return static_cast<int>(params.y); }
    bool operator==(const Instance&) const = default;

    // Sets fade.w to the packed radii of this record's own clip.
    void round_clip_corners(F4 radii);

    // The kind-8 record that opens an isolated layer.
    static Instance begin_layer(F4 rect, F4 clip, LayerStyle style);
};

static_assert(sizeof(Instance) == 128);
static_assert(offsetof(Instance, rect) == 0 && offsetof(Instance, radii) == 16 &&
              offsetof(Instance, fill) == 32 && offsetof(Instance, border) == 48 &&
              offsetof(Instance, params) == 64 && offsetof(Instance, uv) == 80 &&
              offsetof(Instance, clip) == 96 && offsetof(Instance, fade) == 112);

// A backdrop-blur or effect record painted beside the instance list.
struct PaintSlot {
    F4 clip = NO_CLIP;
    U4 fade;
    uint32_t layers = 0; // enclosing layers
    float opacity = 1.0f;
};

// The packed clip-radii word of a clip rectangle (min/max form) with four corner radii.
uint32_t pack_clip_radii(F4 clip, F4 radii);

// The four fade words for fade lengths (left, top, right, bottom) starting at the edges of
// `origin`, against the hard clip `clip`; fade.w is left 0.
U4 pack_fade(F4 fades, F4 origin, F4 clip);

// IEEE half float of a float (round to nearest even; saturates to infinity above 65504).
uint16_t to_half(float v);

// Closes the layer whose kind-8 record sits at `begin`: folds a layer that changes nothing
// into its single child (or removes an empty one), else appends the kind-9 record. `surfaces`
// native surfaces drawn inside the layer count among its children: the caller moves them
// down one place, and gives them the layer's opacity, when the layer is folded.
void end_layer(std::vector<Instance>& instances, std::span<PaintSlot> slots, std::vector<uint32_t>& ids,
               size_t begin, size_t first_slot, size_t surfaces = 0);

} // namespace quarn::render

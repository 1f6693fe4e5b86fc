#pragma once
// The CPU side of isolated layers: finding the kind-8/kind-9 scopes of a frame, sizing the
// offscreen target each one needs, and the Gaussian taps of a layer blur. The renderer
// turns these plans into textures and passes; keeping them here lets them be checked
// without a GPU.

#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::render::layers {

// Layer targets are 8 bytes a texel (four half floats).
inline constexpr uint64_t TEXEL_BYTES = 8;
inline constexpr uint64_t RETAINED_BUDGET = 64ull << 20;
inline constexpr uint32_t ROUND = 64; // target sides are rounded up to this
inline constexpr uint32_t MAX_TAPS = 128;

// Min/max rectangles: (min x, min y, max x, max y).
struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return !(x1 > x0 && y1 > y0); }
    bool operator==(const Box&) const = default;
};

// Eight 16-bit fields (a retained layer's `radii` and `uv`) packed into two words.
struct Key {
    uint64_t a = 0, b = 0;
    bool operator==(const Key&) const = default;
};
Key retained_key(const Instance& layer);

struct Scope {
    int parent = -1; // scope index, -1 at the top
    bool retained = false;
    Key key;
    bool turned = false;
    float angle = 0, pivot_x = 0, pivot_y = 0;
    Box content;
    Box target; // whole pixels
    F4 clip = NO_CLIP;
    U4 fade;
    bool has_effective_clip = false;
    Box effective_clip;
    uint32_t first = 0, end = 0; // the kind-8 and kind-9 records
    float opacity = 1, blur = 0, margin = 0;
    bool additive = false;
    bool live = true;

    uint32_t width() const { return uint32_t(target.x1 - target.x0); }
    uint32_t height() const { return uint32_t(target.y1 - target.y0); }
    bool rounded_clip() const { return fade.w != 0; }
    // Drawn in its parent's pass: changes nothing that needs a target of its own.
    bool inline_in(std::span<const Scope> scopes) const;
};

// The scopes of `instances` in stream order, with their target bounds. Stops the program on
// a scope end without an open scope ("unbalanced layer end") or a scope left open
// ("unclosed layer scope").
std::vector<Scope> scan(std::span<const Instance> instances, uint32_t width, uint32_t height);

// The bounding box of `b` turned by `angle` radians about (px, py).
Box turned(Box b, float angle, float px, float py);

// How a layer blur of radius `radius` runs on a target of w × h.
struct BlurPlan {
    float radius = 0; // clamped
    float factor = 1; // reduction per axis
    uint32_t reduced_w = 0, reduced_h = 0;
    bool reduced() const { return reduced_w != 0; } // four passes, else two
};
BlurPlan blur_plan(float radius, uint32_t w, uint32_t h);

// Taps of one blur pass along an axis at reduction `factor`: (offset in texels, weight),
// neighbours paired for linear filtering; the first is the centre.
struct Tap {
    float offset, weight;
};
std::vector<Tap> blur_taps(float radius, float factor);

} // namespace quarn::render::layers

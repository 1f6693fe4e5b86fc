#pragma once
// Backdrop blur: how a frosted panel (a kind-13 record) is blurred. The backdrop under the
// panel is copied, reduced through a pyramid of half-resolution levels and enlarged again; a
// radius picks two neighbouring levels and a weight between them, so an animated radius
// widens the blur smoothly rather than in steps.

#include <array>
#include <cstdint>
#include <optional>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::render::backdrop {

inline constexpr int LEVELS = 7;
// The blur radius (pixels) each level of the pyramid gives.
inline constexpr std::array<float, LEVELS> LEVEL_RADII{1.58f, 4.53f, 9.62f, 19.51f, 39.15f, 78.36f, 156.2f};
// Backdrop blurs drawn in one frame; later ones draw nothing.
inline constexpr uint32_t MAX_RECORDS = 4;
// Pyramid sides are multiples of this.
inline constexpr uint32_t SIDE_STEP = 64;

struct Levels {
    int lo = 0, hi = 1;
    float weight = 0; // the share of level hi in the top enlarging pass
    float radius = LEVEL_RADII[0];
    bool operator==(const Levels&) const = default;
};

// The two levels a radius blends; NaN and anything below the first level's radius act as it,
// anything above the last's as the last.
Levels levels(float radius);

// One prepared backdrop blur: where it reads and which levels it needs.
struct Plan {
    F4 region;                   // min x, min y, max x, max y in window pixels
    Levels levels;               //
    uint32_t origin_x, origin_y; // the region's origin aligned to the coarsest level's texels
    uint32_t need_w, need_h;     // the pyramid side this record needs
};

// The plan of a kind-13 record on a viewport; none when its region is empty.
std::optional<Plan> plan(const Instance& record, uint32_t viewport_w, uint32_t viewport_h);

// One side of the pyramid's level 0: what the records need, else the current side while it
// isn't larger than the viewport asks for, so the pyramid follows a shrinking window down.
uint32_t pyramid_side(uint32_t need, uint32_t current, uint32_t viewport);

// What one blur pass reads: x the share of the coarser level (enlarging), yz the size of the
// level drawn, w 1 when it reads the backdrop copy (held off the texels past the copy); the region that may
// be read in the source's texture coordinates; the mapping from the level drawn to the source (source = level
// × xy + zw); and the pyramid's window in the target's pixels (origin xy, extent zw).
struct Pass {
    F4 w, region, map, place;
};

// Passes 0..6 draw pyramid level k (reducing from level k − 1, or enlarging into it); pass 7
// reduces the backdrop copy into level 0, and its `place` positions the composite.
std::array<Pass, LEVELS + 1> passes(const Plan& plan, uint32_t side_w, uint32_t side_h, uint32_t viewport_w,
                                    uint32_t viewport_h);

} // namespace quarn::render::backdrop

#pragma once
// Turned subtrees: each turned element gets an affine placement composed with its nearest
// turned ancestor's, paints into an isolated layer that the renderer composites turned,
// and hit tests undo the turn before comparing a point with the unturned rect.

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::runtime::turn {

using render::F4;

struct Turn {
    F4 bounds;
    F4 clip = render::NO_CLIP;                // screen space, x0 y0 x1 y1
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1; // x' = m00·x + m01·y + tx
    float tx = 0, ty = 0;
    float pivot[2] = {0, 0};
    float angle = 0;

    // `child` expressed in `parent`'s space.
    static Turn after(const Turn& parent, const Turn& child);
    // Axis-aligned box of the rect's four mapped corners.
    F4 bbox(F4 rect) const;
};

struct TurnSpec {
    F4 bounds;
    float pivot[2] = {0, 0};
    F4 clip = render::NO_CLIP;
    bool turns = false;
};

struct Composed {
    std::optional<Turn> turn;
    uint32_t index; // 1-based; 0 none
};

// Appends the node's turn (composed with its parent's) to `turns` when it turns.
Composed compose_turn(std::vector<Turn>& turns, uint32_t parent, const TurnSpec& spec, float angle);

// What the paint pass keeps per node that screen-space questions read.
struct PaintRecord {
    F4 clip = render::NO_CLIP;
    uint32_t turn = 0; // 1-based; 0 none
};

F4 screen_clip_of(std::optional<size_t> node, std::span<const PaintRecord> records,
                  std::span<const Turn> turns);

// Whether `point` (window points) hits the node whose unturned rect is `rect`, undoing the
// turn of its paint record. `turned` maps node ids to paint record indices; the clip and
// translation of a turn are in device pixels, `pixel_scale` per point.
bool hit_contains_turned(const std::unordered_map<uint64_t, size_t>& turned,
                         std::span<const PaintRecord> records, std::span<const Turn> turns, float pixel_scale,
                         uint64_t node, F4 rect, float x, float y);

struct RoundedClip {
    F4 rect;
    F4 radii;
};

struct PaintState {
    F4 clip = render::NO_CLIP;
    F4 fades;
    F4 fade_clip = render::NO_CLIP;
    std::optional<RoundedClip> pending;
};

struct OpenLayer {
    uint64_t first;
    size_t begin; // index of the opening record
    uint64_t second;
};

// Opens the layer of a turned subtree (and, when the current clip is tighter than a pending
// rounded clip, a plain layer for that clip first), then resets the paint state.
void open_turned_layer(std::vector<render::Instance>& out, std::vector<OpenLayer>& open, uint64_t first,
                       uint64_t second, F4 bounds, float angle, float pivot_x, float pivot_y,
                       PaintState& state);

} // namespace quarn::runtime::turn

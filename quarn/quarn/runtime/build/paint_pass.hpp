#pragma once
// The paint pass: the laid-out, animated node list becomes what the renderer draws this frame
// (the instance list) and what input reads until the next frame (hits, regions, per-node
// rects and on-screen bytes). Every node is visited once in paint order; a node without a
// presented pose draws nothing; opacity folds into a node's colours unless its subtree needs
// an isolated group; clips narrow for children, rounded ones through the pending rounded clip
// or a clip scope.

#include <array>
#include <cstdint>
#include <optional>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"

namespace quarn::runtime::build {

// Runs the pass over the runtime's node list with the frame's exit mask (leaving nodes take
// no hits); true when another frame is wanted.
bool paint_pass(RuntimeCore& rt, const exit_mask::ExitMask& mask);

// The raster scale glyphs and icons of a node drawn at `scale` use in `mode` (0 exact,
// 1 quarter steps of log2, 2 unscaled); outside 1/16..4 it is 1.
float raster_scale(float scale, std::uint8_t mode);

// Where a node's text starts (device px): the rect's corner past the padding; text that does
// not wrap is aligned (0 start, 1 centre, 2 end) by its whole-pixel width times the zoom.
struct TextPlace {
    float x = 0, y = 0, width = 0;                  // the node's device rect
    float pad_left = 0, pad_top = 0, pad_right = 0; // device px
    bool wrap = false;
    std::uint8_t align = 0;
};
std::array<float, 2> text_origin(const TextPlace& place, float layout_width, float zoom);

// The node's fill after hover and press: each overlay colour of `paint` lies over `base` (the
// fill as it shows now) at its progress (0..1) times its own alpha. A focus highlight stands in
// for the hover overlay, whole.
render::F4 box_fill(const el::Color& base, const Paint& paint, float hover, float press,
                    const std::optional<el::Color>& highlight = std::nullopt);

} // namespace quarn::runtime::build

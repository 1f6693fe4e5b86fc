#pragma once
// The paint pass: the laid-out, animated node list becomes what the renderer draws this frame
// (the instance list) and what input reads until the next frame (hits, regions, per-node
// rects and on-screen bytes). Every node is visited once in paint order; a node without a
// presented pose draws nothing; opacity folds into a node's colours unless its subtree needs
// an isolated group; clips narrow for children, rounded ones through the pending rounded clip
// or a clip scope.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"

namespace quarn::runtime::build {

// Runs the pass over the runtime's node list with the frame's exit mask (leaving nodes take
// no hits); true when another frame is wanted.
bool paint_pass(RuntimeCore& rt, const exit_mask::ExitMask& mask);

// How the raster scale of a node's glyphs and icons follows the scale it is drawn at: exactly,
// in quarter steps of log2 (a scale a live source drives), or not at all (drawn stretched while
// the scale moves). Ordered: a node rasters no finer than its parent.
enum class RasterMode : std::uint8_t { Exact = 0, Quantised = 1, Unscaled = 2 };
std::ostream& operator<<(std::ostream& out, RasterMode mode);

// The raster scale glyphs and icons of a node drawn at `scale` use in `mode`; outside 1/16..4
// it is 1.
float raster_scale(float scale, RasterMode mode);

// Where a node's text starts (device px): the rect's corner past the padding; text that does
// not wrap is aligned by its whole-pixel width times the zoom.
struct TextPlace {
    float x = 0, y = 0, width = 0;                  // the node's device rect
    float pad_left = 0, pad_top = 0, pad_right = 0; // device px
    bool wrap = false;
    text::TextAlign align = text::TextAlign::Start;
};
std::array<float, 2> text_origin(const TextPlace& place, float layout_width, float zoom);

// The node's fill after hover and press: each overlay colour of `paint` lies over `base` (the
// fill as it shows now) at its progress (0..1) times its own alpha. A focus highlight stands in
// for the hover overlay, whole.
render::F4 box_fill(const el::Color& base, const Paint& paint, float hover, float press,
                    const std::optional<el::Color>& highlight = std::nullopt);

} // namespace quarn::runtime::build

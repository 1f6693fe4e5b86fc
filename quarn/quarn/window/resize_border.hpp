#pragma once
// The invisible border of a window that draws its own title bar: a band along the inside of
// its edges where a press resizes the window through the window manager, as a window with the
// desktop's frame is resized by that frame. Near a corner (the last stretch of each edge) the
// press takes both edges.

#include <cstdint>

namespace quarn::window::resize_border {

// Points from the window's edge that belong to the border.
inline constexpr float BAND = 5;
// Points along each edge, from a corner, that resize by that corner.
inline constexpr float CORNER = 14;

enum class Edge : std::uint8_t { Off, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight };

// The edge under (x, y) in a window of `width` by `height` (points of its content); `Off`
// when (x, y) is not on the border.
Edge at(float width, float height, float x, float y);

// The pointer's cursor over an edge (a `cursor::Cursor` tag); the arrow off the border.
std::uint8_t cursor_of(Edge edge);

} // namespace quarn::window::resize_border

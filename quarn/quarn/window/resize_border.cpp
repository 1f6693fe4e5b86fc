/*
 * Sorts a point into one of eight resize edges or none, then maps that edge to its cursor. A point
 * must first lie on the thin band; only then does its distance to the corners decide between one
 * edge and two.
 */
#include "quarn/quarn/window/resize_border.hpp"

#include "quarn/quarn/cursor/cursor.hpp"

namespace quarn::window::resize_border {

Edge at(float width, float height, float x, float y) {
    // Right and bottom are exclusive: in a window 400 wide, x = 399 is on the border and x = 400
    // is outside.
    if (x < 0 || y < 0 || x >= width || y >= height)
        return Edge::Off;
    const bool top = y < BAND, bottom = y >= height - BAND;
    const bool left = x < BAND, right = x >= width - BAND;
    if (!top && !bottom && !left && !right)
        return Edge::Off;
    // On the band, within a corner's stretch of either edge that meets there.
    const bool near_top = y < CORNER, near_bottom = y >= height - CORNER;
    const bool near_left = x < CORNER, near_right = x >= width - CORNER;
    // The point (2, 10) is on the left band and within 14 of the top, so it takes the corner,
    // while (10, 10) is off the band and never gets here. In a window too small to keep the
    // corners apart, the earlier test wins, top before bottom and left before right.
    if ((top || left) && near_top && near_left)
        return Edge::TopLeft;
    if ((top || right) && near_top && near_right)
        return Edge::TopRight;
    if ((bottom || left) && near_bottom && near_left)
        return Edge::BottomLeft;
    if ((bottom || right) && near_bottom && near_right)
        return Edge::BottomRight;
    return top ? Edge::Top : bottom ? Edge::Bottom : left ? Edge::Left : Edge::Right;
}

std::uint8_t cursor_of(Edge edge) {
    using cursor::Cursor;
    switch (edge) {
    case Edge::Top:
        return Cursor::ResizeTop;
    case Edge::Bottom:
        return Cursor::ResizeBottom;
    case Edge::Left:
        return Cursor::ResizeLeft;
    case Edge::Right:
        return Cursor::ResizeRight;
    case Edge::TopLeft:
        return Cursor::ResizeTopLeft;
    case Edge::TopRight:
        return Cursor::ResizeTopRight;
    case Edge::BottomLeft:
        return Cursor::ResizeBottomLeft;
    case Edge::BottomRight:
        return Cursor::ResizeBottomRight;
    case Edge::Off:
        break;
    }
    return Cursor::Arrow;
}

} // namespace quarn::window::resize_border

#pragma once
// Rectangle pieces for help regions: what is left of a region once another covers part of it,
// so help text is offered only where its element can still be seen.

#include <array>
#include <span>
#include <vector>

namespace quarn::runtime::build {

using Rect = std::array<float, 4>; // x0, y0, x1, y1

// The parts of `a` outside `b`, at most four, in the order above, below, left and right (the
// side pieces span only the rows `b` covers); `a` alone when the two don't overlap.
std::vector<Rect> subtract(const Rect& a, const Rect& b);

// The non-empty rectangles among four pieces, in their order.
std::vector<Rect> nonempty_pieces(std::span<const Rect, 4> pieces);

// What `cover` leaves of each rect of `rects`, in order, in one list.
std::vector<Rect> collect_uncovered(std::span<const Rect> rects, const Rect& cover);

} // namespace quarn::runtime::build

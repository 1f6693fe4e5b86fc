#pragma once
// Which pixels of a frame differ from the frame before it, worked out from the two instance
// lists alone, so the renderer redraws only those pixels of the frame it keeps. A record the
// new list doesn't share with the old one (in order, and inside the same layers) is drawn anew
// where it reaches, and so is a record whose atlas texels were written over; a change inside a
// blurred layer redraws the whole layer, and a backdrop blur whose backdrop changed redraws
// everything it reads, in one piece.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quarn/quarn/render/instance.hpp"

namespace quarn::render::damage {

// Whole pixels [x0, x1) × [y0, y1) of the target.
struct Box {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int64_t area() const { return empty() ? 0 : int64_t(x1 - x0) * int64_t(y1 - y0); }
    bool operator==(const Box&) const = default;
};
// The bounding box of both; an empty box adds nothing.
Box unite(Box a, Box b);
Box intersect(Box a, Box b);
bool overlaps(Box a, Box b);

// Where the records of one frame may draw, on a target of width × height: each record's quad,
// with the room its kind takes for soft edges and turned where it turns, cut by its clip and
// carried out through the layers around it (a layer's blur spreads it, a turn turns it, the
// layer's clip cuts it). A layer's two records reach everything its contents reach.
struct Reach {
    std::vector<Box> boxes;
    // Per record: the index of the kind-8 record of the innermost layer around it, or -1.
    std::vector<int32_t> scope;
    // Per record: a kind-8 record whose layer blurs (its contents spread through the blur).
    std::vector<bool> blurs;
    // What each backdrop blur reads: its region, carried out like its record.
    std::vector<Box> backdrops;
    uint32_t width = 0, height = 0;
};
Reach reach(std::span<const Instance> list, uint32_t width, uint32_t height);

// Rows [begin, end) of an atlas page written since the last frame; begin == end: none.
struct Rows {
    uint32_t begin = 0, end = 0;
};
struct Written {
    std::vector<Rows> glyph; // the main page, then the overflow pages
    std::vector<Rows> image;
};

// The pixels that differ between the frame `before` and the frame `after` (with their reaches),
// when `written` are the atlas rows rewritten between them. A record without an atlas place
// (texels) of its own reads nothing written.
// With `kept`, each record of `after` gets the index of the record of `before` it is the same
// as (same bytes, inside the same layers), or -1.
std::vector<Box> changed(std::span<const Instance> before, const Reach& before_reach,
                         std::span<const Instance> after, const Reach& after_reach, const Written& written,
                         std::vector<int32_t>* kept = nullptr);

// The boxes a frame is redrawn in: `boxes` (within the target) merged where that saves passes,
// each backdrop blur region that one of them touches taken in whole (a blur reads what lies
// under all of its region, and the pass that draws the blur must have drawn all of it), no
// two overlapping, and at most `most` of them (at least 1).
std::vector<Box> settle(std::vector<Box> boxes, std::span<const Box> backdrops, uint32_t width,
                        uint32_t height, std::size_t most);

} // namespace quarn::render::damage

#pragma once
// What hit testing reads of the last paint, below the code that tests: every node that takes
// the pointer, where it was drawn, in paint order.

#include <array>
#include <cstdint>
#include <vector>

#include "quarn/geometry/geometry.hpp"

namespace quarn::runtime {

// One hit candidate of the last paint: the node's motion id and where it was drawn, cut by
// the clip in force (points).
struct HitEntry {
    std::uint64_t id = 0;
    geometry::Rect rect{};
};

namespace hit {

// The hit record of one window's runtime, filled by the paint pass.
struct State {
    std::vector<HitEntry> list; // paint order: later entries were drawn above
};

} // namespace hit

} // namespace quarn::runtime

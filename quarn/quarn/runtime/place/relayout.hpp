#pragma once
// Laying the retained nodes out again without running the view, for a flush that nothing but
// layout can have caused. Each virtual list keeps the row at its current offset as its anchor;
// when the mounted rows would no longer serve the viewport, the caller builds in full.

#include <optional>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::place {

// Copies of the runtime's built nodes (leaving ones not included), laid out through the engine
// in the viewport the way a full build lays them out. None when a virtual list would need
// other rows (its mounted rows no longer reach across the viewport, or it keeps more than a
// viewport of rows it would drop); the node list, the id index and the spare buffer are then
// as they were.
std::optional<std::vector<Node>> relayout(RuntimeCore& rt);

} // namespace quarn::runtime::place

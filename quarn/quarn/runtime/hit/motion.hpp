#pragma once
// Whether layout moves under the pointer: a hit found now may lie elsewhere a frame later, so
// hover holds still until the motion ends, and input from the user while anything still moves
// says hover should follow the pointer again at once.

#include <cstddef>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::hit {

// Any layout motion at all: a frame, offset or travel track running, a scroller gliding by
// itself or its rows growing. Momentum from the user's own wheel does not count: hover follows
// what the user scrolls.
bool layout_in_motion(const RuntimeCore& rt);
// Node `i` or an ancestor moves that way.
bool node_in_motion(const RuntimeCore& rt, std::size_t i);
// Layout motion, or an element still on its way out.
bool has_running_motion(const RuntimeCore& rt);

} // namespace quarn::runtime::hit

#pragma once
// Whether some node sticks, and with it the order paint visits the nodes in: a sticking node
// after its ordinary siblings, so that the content scrolling under it is drawn beneath it, an
// anchored one after both, and float-marked and travelling nodes after everything. Kept for
// the node list the apply phase made and again after pruning.

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::place {

// Sets the runtime's sticky flag (a node's setting sticks, or a kept place anchors on a node)
// and, while it is set or a node floats or travels, the paint order; node order otherwise.
void order_paint(RuntimeCore& rt);

// Lets go of the travelling nodes whose travel ended: a node stays launched while it leaves or
// the scene still carries it along its path, until it has arrived (its path then lands), and
// its launch record goes with its entry. The paint order follows when one went. True when one
// went.
bool keep_travelling(RuntimeCore& rt);

} // namespace quarn::runtime::place

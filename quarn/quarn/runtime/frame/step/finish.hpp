#pragma once
// The motion, prune and paint phase that ends every frame step: the scene advances by the
// scaled step, nodes whose exit ended leave the node list, the exit mask is built, the paint
// pass runs, and the phase tells whether another frame is needed and which sources want it.

#include <cstdint>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::finish {

// `step` is the frame's regular step in runtime seconds (not negative; 0 still prunes, paints
// and reports). True when another frame is needed soon.
bool finish_frame(RuntimeCore& rt, double step);

// Keeps exactly the nodes the scene still holds, in order: a node whose parent was dropped
// becomes a root, and every index into the node list is rebuilt.
void prune(RuntimeCore& rt);

} // namespace quarn::runtime::finish

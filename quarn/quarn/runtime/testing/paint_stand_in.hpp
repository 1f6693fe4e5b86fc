#pragma once
// A stand-in for the paint pass's outputs, for tests of the input code while the paint walk
// is not there: each node drawn at its laid-out rect cut by its clipping ancestors (elements
// whose overflow is not visible), at scale 1 and without turned layers, and a hit entry for
// every hit candidate in tree order (one per link box for unselectable text with links).

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::testing {

void paint_stand_in(RuntimeCore& rt);

} // namespace quarn::runtime::testing

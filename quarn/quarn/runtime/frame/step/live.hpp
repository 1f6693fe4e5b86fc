#pragma once
// Live data in the frame: after every apply and prune the window subscribes to the sources
// its nodes use (two nodes on one source share one subscription; a source no node uses any
// more is let go), and when a source woke the window the live texts and bound values of the
// retained nodes are read again, without a rebuild.

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::finish {

void subscribe_live_sources(RuntimeCore& rt);

// Re-reads live texts and bindings when `woken` or a binding still animates; true while one
// does. A live text set to the bytes it shows is not laid out again.
bool refresh_live_data(RuntimeCore& rt, bool woken);

} // namespace quarn::runtime::finish

#pragma once
// The boxes the window selection covers, line by line, in window points: where each selected
// range is drawn in its text. Views read them through the context's selection read, and a
// view that read them builds again when one moves by more than half a point.

#include <span>
#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/cx/selection_rects.hpp"

namespace quarn::runtime::selection {

// The boxes over `nodes`: the runtime's own list, or a freshly measured one whose nodes are
// matched by key path. Ranges whose text has no layout yet give none.
std::vector<cx::SelectionBox> selection_rects(const RuntimeCore& rt, std::span<const Node> nodes);

// When a read of the reads last answered is the selection read: its boxes over `nodes`,
// stored when they moved or with `force`; true when they moved.
bool answer_selection_read(RuntimeCore& rt, std::span<const Node> nodes, bool force);

} // namespace quarn::runtime::selection

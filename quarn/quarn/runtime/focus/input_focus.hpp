#pragma once
// Keeps each text input's edit state in step with keyboard focus: the focused input's state
// knows it holds focus, the others know they don't, and an input that loses focus ends its
// input-method composition.

#include <cstdint>
#include <span>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::focus {

// Tells the input at node `i` whether it holds focus. A bound input's program-side edit state
// takes the flag, the input's line mode and its secrecy (never switched off here); losing focus
// drops a pending composition and closes the undo group, so the next edit starts a new step.
// True when the program's edit state changed.
bool sync_input_focus(RuntimeCore& rt, std::size_t i, bool focused);

// The indices of the nodes that hold a text input, in tree order: found once per node list, so
// a focus change tells the inputs without a walk over every node.
std::span<const std::uint32_t> input_nodes(RuntimeCore& rt);

} // namespace quarn::runtime::focus

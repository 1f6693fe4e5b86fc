#pragma once
// Keeps each text input's edit state in step with keyboard focus: the focused input's state
// knows it holds focus, the others know they don't, and an input that loses focus ends its
// input-method composition.

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::focus {

// Tells the input at node `i` whether it holds focus. A bound input's program-side edit state
// takes the flag, the input's line mode and its secrecy (never switched off here); losing focus
// drops a pending composition and closes the undo group, so the next edit starts a new step.
// True when the program's edit state changed.
bool sync_input_focus(RuntimeCore& rt, std::size_t i, bool focused);

} // namespace quarn::runtime::focus

#pragma once
// Selection-change notifications: once per change of the selection state, every element with
// a selection handler whose share of the selection changed hears it, and at the end of a
// pointer selection every holder hears it once more.

#include <vector>

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::selection {

// The notifications for the current state; nothing when the state is as last published.
// Also renews the content handler contexts are handed.
std::vector<action::SelectionChange> sync_selection_state(RuntimeCore& rt);

} // namespace quarn::runtime::selection

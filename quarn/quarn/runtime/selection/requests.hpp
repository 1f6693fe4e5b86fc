#pragma once
// Handlers' requests to change the selection (`Tx::select_request`): the text of an element
// named by key or selector, a byte range of one element, or no selection.

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::selection {

// A request that names nothing leaves the selection as it was. With `silent`, no handler is
// told of the change.
void apply_select_request(RuntimeCore& rt, const el_tx::SelectRequest& request, bool silent);

} // namespace quarn::runtime::selection

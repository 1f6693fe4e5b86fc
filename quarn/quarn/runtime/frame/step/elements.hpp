#pragma once
// Element queries: which element lies under a window point (inside a selected element when a
// selector is given), answered after the action whose handler asked, each answer handed to its
// reply like a handler run.

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime {

// Answers every query `cx` holds, in order, and leaves it with none. Queries a reply asks are
// answered at the next call. An answer that ran a reply marks the tree for a rebuild.
void answer_element_queries(RuntimeCore& rt, el_tx::Tx& cx);

} // namespace quarn::runtime

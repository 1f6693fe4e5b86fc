#pragma once
// The measure and rebuild step: the only place the view runs. One call builds the element tree
// inside the window's memo scope, repairs repeated sibling keys, flattens the tree (reusing
// unchanged memoised subtrees), lays it out, and hands the result to the apply phase.

#include <functional>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/apply/apply.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/cx/cx.hpp"

namespace quarn::runtime::measure {

// The window's view over its state: the root element for a build context.
using View = std::function<el::El(cx::Cx&)>;

// One measure pass: the build the apply phase takes. The runtime's node list (the tree on
// screen) is left whole; the new list is written into the spare node buffer.
apply::Build measure_pass(RuntimeCore& rt, const el_tx::Tx& tx, const View& view);

// The step: a pass, then the apply, then the memo cache drops what this build did not meet.
void measure(RuntimeCore& rt, el_tx::Tx& tx, const View& view);

} // namespace quarn::runtime::measure

#pragma once
// Select-all for static text: all the selectable text of the selection scope the user is in;
// without a selection, of the scope last used, or of the only scope in the window.

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::selection {

// True when it set a selection; false leaves the selection as it was.
bool select_all(RuntimeCore& rt);

} // namespace quarn::runtime::selection

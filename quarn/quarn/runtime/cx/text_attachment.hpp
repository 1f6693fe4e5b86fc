#pragma once
// Dropping the live text an element's text record is bound to, before memo reuse hands the
// element on.

#include "quarn/quarn/el/el.hpp"

namespace quarn::runtime::cx {

// When the element's text record holds a live-text binding, the record is made the element's
// own (copied when shared) and the binding released; other holders of the record keep theirs.
void clear_text_attachment(el::El& element);

} // namespace quarn::runtime::cx

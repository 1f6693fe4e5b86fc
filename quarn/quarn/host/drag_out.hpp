#pragma once
// A drag-out request of the runtime as the platform runs it: what the element offers, and the
// picture that follows the pointer, in the window's pixels.

#include <cstdint>

#include "quarn/quarn/clipboard/service.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::host {

// The element's own image at the element's place, cut to the part of the element on screen
// (flattened onto its backdrop, else white, since the picture's window has no alpha), or for
// bare paths a 64-point file icon centred on the press; a drag without either shows no picture.
clipboard::service::DragOut drag_out_of(const runtime::DragOutRequest& r, std::uint64_t window, float scale);

} // namespace quarn::host

#pragma once
// Where the frame step moves scroll containers: by the frame's first time share, after every
// measure (states kept, offsets re-clamped, visible rows reported) and when a list's mounted
// rows no longer cover its offset.

#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::scroll_step {

// Steps scrolling by `scaled` seconds when positive; true while a container moves.
bool advance(RuntimeCore& rt, double scaled);

// After a measure: every container has its state, offsets fit the new content and the lists
// report their visible rows.
void after_measure(RuntimeCore& rt);

// Reports the lists' visible rows where they changed; true when one was queued.
bool report_rows(RuntimeCore& rt);

// Whether a virtual list must mount other rows for its container's offset.
bool rows_stale(const RuntimeCore& rt);

// Whether some container still glides or coasts.
bool moving(const RuntimeCore& rt);

} // namespace quarn::runtime::scroll_step

#pragma once
// Where the frame step moves scroll containers: by the frame's first time share, after every
// measure (states kept, offsets re-clamped, visible rows reported) and when a list's mounted
// rows no longer cover its offset.

#include <functional>
#include <string>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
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

// Runs the reveals handlers asked for, in order; `instant` forbids glides.
void run_reveals(RuntimeCore& rt, const std::vector<std::string>& keys, bool instant,
                 const std::function<void()>& remeasure);

// The frame's scroll requests after the drain: reveals, the focused field's caret kept in view
// (when `caret`), scrolls to the end, page scrolls and scrolls to an element, each kind in the
// order handlers made them.
void run_requests(RuntimeCore& rt, const std::vector<std::string>& reveals,
                  const std::vector<el_tx::ScrollRequest>& to_end,
                  const std::vector<el_tx::ScrollRequest>& pages, const std::vector<el_tx::ScrollRequest>& to,
                  bool caret, bool instant, const std::function<void()>& remeasure);

// Whether some container still glides or coasts.
bool moving(const RuntimeCore& rt);

} // namespace quarn::runtime::scroll_step

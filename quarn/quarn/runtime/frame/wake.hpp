#pragma once
// The runtime's answers to the window driver between frames: how urgently it must draw,
// whether a frame would carry out pending work, and the tick that keeps timers current while
// nothing draws.

#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/core/wake_level.hpp"

namespace quarn::runtime {

// Brings the clock up to date, schedules and drops timers, and runs the tick hook with a fresh
// context whose requests it applies; true when the tick asks for a frame.
bool run_tick(RuntimeCore& rt);

// How urgently to draw. Cheap flags first; the tick runs only when nothing already forces a
// frame.
frame::WakeLevel wake_need(RuntimeCore& rt);

// Whether a frame would carry out pending work.
bool needs_frame(const RuntimeCore& rt);

// Keeps timers current without drawing (a hidden window); true when a frame is needed.
bool tick_timers(RuntimeCore& rt);

// With `defer`, the handlers' delays wait, stamped with `time`, until the next flush; without,
// they are scheduled from `time` now.
void request_wake(RuntimeCore& rt, bool defer);
void flush_pending_wake(RuntimeCore& rt);
// Schedules the handlers' delays from `time`.
void schedule_wakes(RuntimeCore& rt);

// Whether the handler requests of other phases wait in the accumulated context.
bool has_phase_requests(const el_tx::Tx& tx);

// Whether a context a callback filled asks for a frame of its own, whatever the callback
// answered: work for the frame's phases, a window frame request, a window flag or font families
// other than those in force, or a blur while something holds focus. Timers, links, pop-up
// menus, file dialogs and forwarded requests alone don't: they take effect without one.
bool context_asks_for_frame(const RuntimeCore& rt, const el_tx::Tx& tx);

} // namespace quarn::runtime

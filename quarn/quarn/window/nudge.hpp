#pragma once
// The one wake-up of the running event loop, shared by the wake channel and the main queue:
// at most one native wake is outstanding; the loop re-arms before it drains what was sent, so
// nothing sent after the drain goes unseen.

namespace quarn::window {

// The event loop installs its native wake (nullptr removes it). The function must be
// callable from any thread.
void set_loop_nudge(void (*wake)());
// Wakes the loop unless a wake is already on its way; without a loop it does nothing.
void nudge_loop();
// Called by the loop before it drains the channel and the main queue.
void rearm_loop_nudge();

} // namespace quarn::window

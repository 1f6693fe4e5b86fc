/*
 * Answers the two questions asked around a tick. must_draw comes first and reads flags, the
 * tooltip time and the timers without changing them; level_after_tick then weighs the tick's
 * result and answers Soon or Idle, never Now.
 */
#include "quarn/quarn/runtime/core/wake_level.hpp"

#include <algorithm>
#include <ostream>

namespace quarn::runtime::frame {

bool must_draw(const PendingWork& w, std::span<const double> timers, double time) {
    if (w.another_frame || w.state_changed || w.handler_requests || w.image_aspect || w.actions ||
        w.forced_relayout || w.scene_wake || w.frame_request || w.hover_delays)
        return true;
    // A tooltip wake counts only until its time: a hair before it still waits for it.
    if (w.tooltip_wake && time + 1e-6 < *w.tooltip_wake)
        return true;
    if (w.out_of_band_events || w.drag_end)
        return true;
    // With the option off neither byte forces a draw, though the other causes still do.
    if (w.live_wake_option && (w.live_wake || w.handle_pending))
        return true;
    return w.drew_surfaces || timer_due(timers, time);
}

WakeLevel level_after_tick(bool ticked, std::span<const Delay> wake_after, bool frame_request) {
    // An empty list has no zero delay, so then only the frame request or the tick's result can
    // raise the level.
    if (frame_request || std::any_of(wake_after.begin(), wake_after.end(),
                                     [](Delay d) { return d.secs == 0 && d.nanos == 0; }))
        return WakeLevel::Soon;
    return ticked ? WakeLevel::Soon : WakeLevel::Idle;
}

std::ostream& operator<<(std::ostream& out, WakeLevel level) {
    switch (level) {
    case WakeLevel::Idle:
        return out << "idle";
    case WakeLevel::Soon:
        return out << "soon";
    case WakeLevel::Now:
        return out << "now";
    }
    // Reached only for a value outside the enumerators. The cast matters: streaming `level` itself
    // would call this operator again without end.
    return out << "level " << int(level);
}

} // namespace quarn::runtime::frame

#pragma once
// How urgently a window must draw: now, soon, or not at all. The window driver asks
// between frames; cheap flags are read first and the application's tick runs only when
// nothing already forces a frame.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>

#include "quarn/quarn/runtime/core/timers.hpp"

namespace quarn::runtime::frame {

// The probe prints the level's number, so the numbers stay.
enum class WakeLevel : std::uint8_t { Idle = 0, Soon = 1, Now = 2 };
std::ostream& operator<<(std::ostream& out, WakeLevel level);

// What a runtime has pending between frames, as the wake level reads it.
struct PendingWork {
    bool another_frame = false; // the last frame step asked for one
    bool state_changed = false;
    bool handler_requests = false; // queries, reveals, scrolls, kept texts, flights, a selection
    bool image_aspect = false;
    bool actions = false;
    bool forced_relayout = false;
    bool scene_wake = false;
    bool frame_request = false; // a window frame request waits
    bool hover_delays = false;
    std::optional<double> tooltip_wake;
    bool out_of_band_events = false;
    bool drag_end = false;
    bool live_wake_option = true;
    bool live_wake = false;      // the runtime's own live-wake byte
    bool handle_pending = false; // the wake handle's byte, set by other threads
    bool drew_surfaces = false;
};

// `WakeLevel::Now`: something must be drawn now, before any tick runs.
bool must_draw(const PendingWork& w, std::span<const double> timers, double time);

// The level once the tick ran and returned `ticked`: a zero wake-after delay or a window
// frame request asks for a frame soon.
WakeLevel level_after_tick(bool ticked, std::span<const Delay> wake_after, bool frame_request);

// Whether a frame would carry out pending work.
inline bool needs_frame(const PendingWork& w) {
    return w.state_changed || w.handler_requests || w.image_aspect || w.actions;
}

} // namespace quarn::runtime::frame

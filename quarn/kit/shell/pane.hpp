#pragma once
// What an application keeps per resizable pane of its window shell between frames: the width
// and its limits, whether the pane is open, its peek state and whether a grip drag runs. The
// application's handlers change it; the split view reads a copy every frame.

#include <cstdint>
#include <iosfwd>

#include "quarn/quarn/keys/key_event.hpp"

namespace quarn_kit::shell::pane {

// How a pane shows from a peek: not at all; the closed pane floats in; the floating pane
// slides away; opened from a peek (the floating pane pinned).
enum class Peek : std::uint8_t { None = 0, FloatingIn = 1, SlidingAway = 2, Pinned = 3 };
std::ostream& operator<<(std::ostream& out, Peek peek);

struct PaneState {
    float preferred = 0;     // the width asked for at creation; `range` re-clamps from it
    float default_width = 0; // what `reset_width` restores
    float width = 0;
    float min = 160;
    float max = 480;
    Peek peek = Peek::None;
    bool open = true;
    bool dragging = false;

    // Open, `w` wide within 160 to 480.
    static PaneState make(float w);

    // min at least 1, max at least min; the width re-clamped from `preferred`.
    void range(float new_min, float new_max);
    void reset_width();
    // A finite width, rounded and clamped; anything else changes nothing.
    void set_width(float w);
    // A grip dragged to `w`: below half the minimum the pane collapses (keeping its width for
    // reopening); otherwise it opens and takes the width.
    void drag_to(float w);
    // Opening from a peek pins the floating pane; any other open or close clears the peek.
    void set_open(bool on);
    void toggle() { set_open(!open); }

    bool operator==(const PaneState&) const = default;
};

// The kit's own sidebar chords: Shift+B, or Control+S, without Option (Command is the
// caller's to check).
bool is_sidebar_toggle(const quarn::keys::KeyEvent& event);

} // namespace quarn_kit::shell::pane

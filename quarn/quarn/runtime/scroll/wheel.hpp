#pragma once
// The wheel and trackpad scrolling of a window: events grouped into gestures, each gesture
// locked to one axis (and, sideways, to one container) or latched to the element whose wheel
// handler took it; deltas that no handler takes scroll the container under the pointer.
// Scripted flings start momentum. Offsets move here; the scroll step shows them.

#include <cstdint>
#include <optional>

#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::scroll {

// A wheel event from the window: the delta in points (y > 0 away from the user, x > 0 toward
// the left edge), the pointer, the phase (0 began, 1 moved, 2 ended), the modifiers and
// whether it is a trackpad's precise delta.
struct WheelEvent {
    action::Point delta;
    action::Point point;
    std::uint8_t phase = 1;
    quarn::keys::Modifiers modifiers{};
    bool precise = false;
};

// Gaps within which wheel events belong to one gesture: a mouse's, a trackpad's, and a
// trackpad gesture beginning this soon after one ended continues it.
inline constexpr double MOUSE_GAP = 0.1;
inline constexpr double TRACKPAD_GAP = 1.0;
inline constexpr double CONTINUE_GAP = 0.05;

// One wheel event with the pointer inside the window. True when a frame is wanted.
bool wheel(RuntimeCore& rt, const WheelEvent& event);
// A trackpad gesture begins: it continues the one that just ended or starts another.
void end_wheel_gesture(RuntimeCore& rt);
// The trackpad's fingers lifted.
void note_wheel_gesture_end(RuntimeCore& rt);
// Scrolls the containers under the point within gesture `gesture`, following its axis lock.
void on_wheel(RuntimeCore& rt, std::uint64_t gesture, float x, float y, float dx, float dy);
// The vertical scroll of the innermost vertical scroller under the point: its new offset.
std::optional<double> wheel_scroll(RuntimeCore& rt, float x, float y, float dy);
// A fling (points a second) from scripted input: momentum for the scroller under the point.
void on_fling(RuntimeCore& rt, float x, float y, float vx, float vy);
void fling_scroll(RuntimeCore& rt, float x, float y, float vy);

// The frame's `Wheel` action: offered to the latched handler or the targets, else scrolling.
// True when a handler took it.
bool dispatch_wheel(RuntimeCore& rt, const action::Wheel& w, el_tx::Tx& cx);

// The innermost live scroller under the point with a horizontal (or vertical) axis.
std::optional<std::size_t> scroller_at(const RuntimeCore& rt, float x, float y, bool horizontal);

// The runtime clock now: between frames a window's clock has moved on.
double now(const RuntimeCore& rt);

} // namespace quarn::runtime::scroll

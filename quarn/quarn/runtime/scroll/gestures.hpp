#pragma once
// Trackpad gestures and wheel handlers: which elements under a point may take a gesture or a
// raw wheel event (from the innermost scroll container or the topmost element out), and
// delivering one to an element in its own coordinates.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/el/gestures.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::scroll {

// Not leaving, not inert, and inside the open modal's scope.
bool is_live(const RuntimeCore& rt, std::size_t i);

// Where a search under the point starts: the deeper of the topmost hit element and the
// innermost live scroll container there when one holds the other, else the hit element; the
// scroll container when nothing is hit.
std::optional<std::size_t> start_element(const RuntimeCore& rt, float x, float y);

// The keys of the elements whose wheel handler may take a wheel event at the point,
// innermost first, up to and including the innermost scroll container.
std::vector<std::string> gesture_region_at(const RuntimeCore& rt, float x, float y);

// Offers a wheel event (its point in window points) to the live element with `key`: 2 when
// there is none or it has no wheel handler, else 1 when it took it and 0 when it declined.
std::uint8_t deliver_wheel(RuntimeCore& rt, std::string_view key, el::WheelEvent event, el_tx::Tx& cx);

// Queue a `Gesture` action for the elements under the point that take the gesture; nothing
// when none does. True when one was queued.
bool on_pinch_gesture(RuntimeCore& rt, el::TrackpadGesture event);
bool on_rotation_gesture(RuntimeCore& rt, el::TrackpadGesture event);
bool on_double_tap_gesture(RuntimeCore& rt, float x, float y);

// Delivers a gesture to its targets in order until one takes it; true when one did.
bool deliver_gesture(RuntimeCore& rt, const action::Gesture& g, el_tx::Tx& cx);

// A window point in node `i`'s own coordinates, as the last paint placed and scaled it.
el::PointF local_point(const RuntimeCore& rt, std::size_t i, float x, float y);

} // namespace quarn::runtime::scroll

#pragma once
// An element's gesture record: the handlers of raw wheel and trackpad scrolling, pinch,
// rotation and double tap, and the other pointer buttons it takes. Each handler answers
// whether it took the event; one that declines lets the event go on to the next candidate
// (for the wheel, in the end, to scrolling).

#include <cstdint>

#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/keys/modifiers.hpp"

namespace quarn::el {

struct Handlers;

// A wheel or trackpad scroll event: the delta in points (y > 0 away from the user), the point
// in the element's own coordinates, the phase (0 began, 1 moved, 2 ended), the modifiers,
// whether it continues a gesture that just ended and whether it came from a trackpad.
struct WheelEvent {
    PointF delta;
    PointF point;
    std::uint8_t phase = 1;
    keys::Modifiers modifiers{};
    bool continued = false;
    bool precise = false;
};

// A pinch (the magnification's change) or a rotation (degrees), with the point in the
// element's own coordinates and the phase (0 began, 1 changed, 2 ended).
struct TrackpadGesture {
    float value = 0;
    PointF point;
    std::uint8_t phase = 1;
};

using WheelSig = bool(const WheelEvent&, el_tx::Tx&);
using TrackpadSig = bool(const TrackpadGesture&, el_tx::Tx&);
using TapSig = bool(PointF, el_tx::Tx&);

// The pointer buttons besides the primary and secondary ones that an element's click and drag
// handlers take (see `GestureHandlers::buttons`).
namespace other_buttons {
inline constexpr std::uint8_t MIDDLE = 1, BACK = 2, FORWARD = 4, OTHER = 8;
}

struct GestureHandlers final : HandlerBase {
    HandlerFn<WheelSig> wheel;
    HandlerFn<TrackpadSig> pinch;
    HandlerFn<TrackpadSig> rotation;
    HandlerFn<TapSig> double_tap;
    // Other buttons whose presses reach the element's click and drag handlers (`other_buttons`
    // bits); none by default, so a middle press opens no link-like button by accident.
    std::uint8_t buttons = 0;
};

// The element's gesture record, when it has one.
const GestureHandlers* gestures_of(const Handlers& h);
// A record of its own for `h`, the handlers it had copied in.
GestureHandlers& gestures_mut(Handlers& h);

} // namespace quarn::el

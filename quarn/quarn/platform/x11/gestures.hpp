#pragma once
// Touchpad pinches from XInput 2.4 gesture events, as the window's pinch and rotation events.
// The X server reports a pinch's total scale since it began and its turn since the last
// event; the window layer wants the change of each event: the magnification (this scale over
// the last, less 1) and the rotation in degrees. X has no smart-magnify gesture.

#include <X11/extensions/XInput2.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "quarn/quarn/window/event_loop.hpp"

namespace quarn::platform::x11 {

// What a pinch event says, its point in the window's device pixels.
struct PinchRecord {
    enum class Stage : std::uint8_t { Begin, Update, End };
    Stage stage = Stage::Update;
    bool cancelled = false;
    float x = 0, y = 0;
    double scale = 1;       // since the pinch began
    double delta_angle = 0; // degrees since the last event
};

// The record of an XInput 2.4 pinch event (`evtype` XI_GesturePinchBegin, Update or End);
// none for any other event.
std::optional<PinchRecord> pinch_record(int evtype, const XIGesturePinchEvent& e);

// One touchpad's pinches as window events: a `Pinch` for every record (dx the magnification)
// and a `Rotation` when it turned, and at its beginning and end (dx degrees); `a` is the phase:
// 0 began, 1 moved, 2 ended or cancelled. A cancelled pinch ends without a change.
class Pinches {
  public:
    std::vector<window::WindowEvent> map(const PinchRecord& r);

  private:
    double last_scale_ = 1;
};

// Asks the X server for XInput 2.4 pinch events on window `w`, keeping what else this client
// selected there (SDL's own input events); `opcode` becomes the extension's opcode. False when
// the server offers no XInput 2.4: its errors are caught, never fatal.
bool select_pinches(Display* d, Window w, int& opcode);

// From now on, the pinch events of the extension with `opcode` become window events of the
// SDL window under the pointer as SDL reads them (the event's data lives only while SDL hands
// it on); `take_pinches` hands them over, in order. Main thread only.
void watch_pinches(int opcode);
std::vector<std::pair<window::WindowId, window::WindowEvent>> take_pinches();

} // namespace quarn::platform::x11

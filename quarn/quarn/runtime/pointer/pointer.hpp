#pragma once
// The pointer's way into a runtime: presses and releases of every button, the click series,
// the modal gate, focus on press, drags, the secondary button, motion, leaving the window and
// the cursor. Each call updates the runtime's pointer records and queues actions for the
// frame to dispatch; none runs a handler. Each answers whether it queued anything or changed
// what the next frame shows. Points are window points, origin top left.

#include <cstdint>
#include <optional>
#include <string>

#include "quarn/quarn/cursor/cursor.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::el {
struct DragOutItem;
} // namespace quarn::el

namespace quarn::runtime::pointer {

// The runtime clock now: real time since the runtime's start, or the virtual time.
double now(const RuntimeCore& rt);

// A window point in node `i`'s own coordinates.
action::Point own_point(const RuntimeCore& rt, std::size_t i, float x, float y);

// The first node in tree order with this key path that is not leaving.
std::optional<std::size_t> press_node(const RuntimeCore& rt, std::string_view key);

// The focusable text input a press on node `i` addresses.
std::optional<std::size_t> input_for_press(const RuntimeCore& rt, std::size_t i);

// Any button; kind 0 is the primary button, kind 1 the secondary one.
bool on_mouse_down(RuntimeCore& rt, action::Button button, float x, float y);
bool on_mouse_up(RuntimeCore& rt, action::Button button, float x, float y);
bool on_primary_down(RuntimeCore& rt, float x, float y);
bool on_primary_up(RuntimeCore& rt, float x, float y);
// Ends the press of any button.
bool on_pointer_released(RuntimeCore& rt, float x, float y);
// Aborts the element press: one cancelled drag end for a dragged element; the release then
// delivers nothing. Answers whether there was a press to cancel.
bool cancel_press(RuntimeCore& rt);

// `real` is false when the pointer did not actually move (the release's own position).
bool on_pointer_moved(RuntimeCore& rt, bool real, float x, float y);
// The pointer left the window; during a press the leave waits for the release.
bool on_pointer_left(RuntimeCore& rt);
// Drops every pointer interaction in progress (a menu opened, the window went inactive).
bool abandon_pointer(RuntimeCore& rt);
// The same without treating the pointer as gone: presses, drags, drag-outs and the click
// series end, hover stays as it is.
bool abandon_press(RuntimeCore& rt);

// The element a secondary click at the point addresses: one with a secondary-click handler,
// a link under the point, or else plain selectable text.
std::optional<std::string> secondary_target_at(const RuntimeCore& rt, float x, float y);
bool on_secondary_down(RuntimeCore& rt, float x, float y);
bool on_secondary_up(RuntimeCore& rt, float x, float y);

// The cursor the window should show: the arrow when nothing under the pointer asks for one.
cursor::Cursor cursor_at_pointer(const RuntimeCore& rt);

// The drag-out the window should begin now, taken. A window that can't run one answers it at
// once with a drag end of outcome 3 (not dropped).
std::optional<DragOutRequest> take_drag_out(RuntimeCore& rt);
// What the element's provider gave for the request (the request holds it without its type).
const el::DragOutItem& item_of(const DragOutRequest& r);

} // namespace quarn::runtime::pointer

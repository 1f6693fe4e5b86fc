#pragma once
// What the runtime takes of a window's input: key presses and releases as key events,
// committed and composed text, the wheel, modifiers, the pointer and its buttons; and the
// input time of the event being handled.

#include <cstdint>
#include <optional>
#include <string_view>

#include "quarn/quarn/keys/logical.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/input/action.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"

namespace quarn::host {

// The instant a window event happened: `now` less the time since its stamp (the window
// system's milliseconds, on the clock `uptime_ms` reads); kept as the last input. A missing
// or future stamp is now.
input_time::Instant for_window_event(std::uint64_t event_ms, std::uint64_t uptime_ms,
                                     input_time::Instant now);
// The last input instant a window event set on this thread.
std::optional<input_time::Instant> last_input();

// Each answers whether it queued anything.
// `menu` is the menu bar's command for a press it matched: a press with its physical key takes
// it along, to be carried out when the press reaches no handler; otherwise it is left in place.
bool key(runtime::RuntimeCore& rt, const keys::KeyInput& key, runtime::action::MenuCommand* menu = nullptr);
bool text(runtime::RuntimeCore& rt, std::string_view text);
// Marked text of the input method (empty ends the composition), with its caret range in bytes.
bool composition(runtime::RuntimeCore& rt, std::string_view text,
                 std::optional<std::pair<std::uint32_t, std::uint32_t>> caret = std::nullopt);
bool wheel(runtime::RuntimeCore& rt, float dx, float dy, std::uint8_t phase);
bool modifiers(runtime::RuntimeCore& rt, keys::Modifiers m);
// A new state of the Fn key, which X11 keyboards never send and the window's `FnKey` queue
// carries: a physical press or release of Fn with the modifiers in force, and no key event.
bool fn_key(runtime::RuntimeCore& rt, bool pressed);
// The modifiers the window saw at a primary press, told after the press.
void modifiers_at_press(runtime::RuntimeCore& rt, keys::Modifiers m);
bool pointer_moved(runtime::RuntimeCore& rt, float x, float y);
bool pointer_left(runtime::RuntimeCore& rt);
// A button other than the primary and secondary ones, by the window system's number, at the
// pointer's place.
bool button(runtime::RuntimeCore& rt, std::uint8_t button, bool pressed);

} // namespace quarn::host

#pragma once
// The keyboard's way into a window's runtime and, at dispatch, to the focused element: the
// entry operations the window driver calls (they track modifiers and queue key actions), and
// what the frame's dispatch does with those actions: repeats of an activation key dropped once
// focus moved away, releases owed to an input method swallowed, releases sent first to where
// the key went down, and each press offered in turn to the focused element's key handlers, the
// default button, the window's key callback, focus traversal, a modal's dismissal, step
// handlers, activation and the focused text input's editor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/input/action.hpp"
#include "quarn/quarn/runtime/input/modifier_keys.hpp"

namespace quarn::runtime::keys {

using modifier_keys::ModifierChange;
using quarn::keys::Code;
using quarn::keys::KeyEvent;

inline constexpr char32_t NO_CHARACTER = 0x110000;

// ---- entry: each answers whether the window needs a frame ----

// A press whose physical key is unknown.
bool key_down(RuntimeCore& rt, KeyEvent event);
// A release whose physical key is unknown; false when it was swallowed.
bool key_up(RuntimeCore& rt, KeyEvent event);
// A key event with a known physical key, or a change of the modifier keys alone: `change` is
// the key's own modifier snapshot; `event` none for a key the framework has no name for.
// `menu` is the menu bar's command when it recognised the press as a key equivalent: it runs
// when no handler takes the key.
bool key_down_with_modifiers(RuntimeCore& rt, ModifierChange change, std::optional<KeyEvent> event,
                             char32_t base_character, action::MenuCommand menu = {});
// The window's modifier state changed.
bool modifiers_changed(RuntimeCore& rt, ModifierChange change);
// The window's modifiers as they are after a primary press, so a press made with a modifier
// the runtime missed (held before the window had focus) still sees it.
void apply_modifier_state(RuntimeCore& rt, ModifierChange change);

// ---- dispatch: each answers whether a handler took the key ----

bool dispatch_key_input(RuntimeCore& rt, action::KeyInput input, el_tx::Tx& cx);
bool dispatch_key_press(RuntimeCore& rt, KeyEvent event, bool repeat, el_tx::Tx& cx);
bool dispatch_key_release(RuntimeCore& rt, const KeyEvent& event, el_tx::Tx& cx);
// An input-method event: into the focused text input's edit state, or to the window's own
// handler (enable and disable, compositions with no input focused, a composition it began).
bool dispatch_ime(RuntimeCore& rt, action::Ime ime, el_tx::Tx& cx);
// Clipboard text into the focused field; dropped when the field it was asked for lost focus.
bool dispatch_paste(RuntimeCore& rt, action::Paste paste, el_tx::Tx& cx);

// True when the press is a repeat that must be dropped: an activation key held while the
// focus moved away from where it went down. Keeps the press record for fresh presses.
bool check_press_record(RuntimeCore& rt, Code physical, const KeyEvent* event, bool repeat);
// The bookkeeping of a press that is not a modifier key: presses made while an input method
// composes owe it their releases; others become the release target.
void note_key_press(RuntimeCore& rt, bool repeat);

// Offers one press to the window's consumers in order; true when one took it.
bool handle_key(RuntimeCore& rt, const KeyEvent& event, bool repeat, el_tx::Tx& cx);

// ---- queries ----

// Whether Command-V pastes now: a bound input has focus, or the modal (else the root) element
// takes window pastes. The clipboard is then read for it, and the key goes no further.
bool paste_target_ready(const RuntimeCore& rt);
// The element that takes a paste while no text input has focus (an open modal's root, else
// the window's root), when it has a paste handler.
std::optional<std::size_t> paste_root(const RuntimeCore& rt);

// The focused element, when it is live and bound to an edit state the program still has.
std::optional<std::size_t> focused_input(const RuntimeCore& rt);
// The program's edit state a bound text input at `node` edits; null for any other node, or
// when the program no longer has the state the input was built from.
edit::TextEdit* edit_of(const RuntimeCore& rt, std::size_t node);
// An input-method composition is in progress in the focused input (or the window's handler).
bool ime_composing(const RuntimeCore& rt);
// The key handlers see as the focus target: the focused element's own key, else the last
// segment of its path.
std::optional<std::string> focus_key_of(const RuntimeCore& rt);
// The Tab order the keyboard walks: every focus stop with full keyboard access, else only text
// inputs, elements with key handlers and the items of lists, trees, grids and list boxes.
std::vector<std::size_t> tab_stops(const RuntimeCore& rt);

} // namespace quarn::runtime::keys

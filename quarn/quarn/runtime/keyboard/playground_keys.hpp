#pragma once
// The playground's part in a key press of a window that carries one: its turn after the
// default button, the state the window's key callback may hear keys on, and Escape leaving it.

#include <cstddef>
#include <optional>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime::keys {

// The window's playground, when it has one that routes keys.
runtime::cx::KeyRoute* key_route(const RuntimeCore& rt);

// Which pane holds keyboard focus: the side column when the focused element or an ancestor is
// keyed "playground-side", a stage when one is a stage element, else the navigator.
playground_controls::FocusArea focus_area(const RuntimeCore& rt);

// Tells the playground the focused key path and the pane `area`; a changed pane rebuilds.
void note_focus(RuntimeCore& rt, playground_controls::FocusArea area);
// After focus moved by any means (a click, a handler): the pane the focused element lies in,
// noted when the focused key changed since the last note. Focus that hovering put there moves
// the label alone.
void sync_focus_area(RuntimeCore& rt);
// Clears keyboard focus and tells the playground focus left its panes.
void blur(RuntimeCore& rt);

// A node that can take keyboard focus inside the side column.
bool in_playground_side(const RuntimeCore& rt, std::size_t i);

// The playground's turn: the toggle chord, keys the program asked to hear for what is shown,
// a slot's keys, the filter field's, then the navigator's and the side column's. True when it
// took the key.
bool playground_keys(RuntimeCore& rt, const quarn::keys::KeyEvent& event, bool repeat, el_tx::Tx& cx);

// The state the window's key callback hears a key on: the program's own without an open
// playground; with one, none while a live story with its own state is shown or when the
// program heard the key already in the playground's turn, else what input reaches.
std::optional<el::HandlerState> key_callback_state(const RuntimeCore& rt);

// The last consumer: Escape gives the focus in a stage or the side column back to the
// navigator, or else closes the playground.
bool leave_playground(RuntimeCore& rt, const quarn::keys::KeyEvent& event, el_tx::Tx& cx);

} // namespace quarn::runtime::keys

#pragma once
// What one window's runtime keeps of the keyboard between events: the modifiers, the tracked
// modifier keys, the last press of an activation key and where presses went, the presses an
// input method absorbed, and the program's window-level key callback.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quarn/quarn/edit/ime/ime.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/runtime/input/modifier_keys.hpp"

namespace quarn::runtime {

// The last fresh press of an activation key (Enter, Space, Escape): the focus it was pressed
// on (none: nothing had focus), its key, its physical key.
struct PressRecord {
    std::optional<std::string> focus_key;
    std::optional<quarn::keys::Key> key;
    quarn::keys::Code physical = quarn::keys::Code::Unidentified;
};

// The window's key callback: runs with the state input reaches; true when it took the key.
using KeyCallback = std::function<bool(const el::HandlerState&, const quarn::keys::KeyEvent&, el_tx::Tx&)>;
// Asked before a press reaches anything, with the press's input time current
// (`input_time::current`): false drops it. The program refuses presses made on a screen that
// is no longer the one its state shows (presses queued while the window was busy).
using KeyGate = std::function<bool(const el::HandlerState&)>;
// The window's own input-method handler: it takes the input method's enable and disable, and
// compositions while no text input holds focus; true when it took the event.
using ImeHandler = std::function<bool(const el::HandlerState&, const edit::ime::Ime&, el_tx::Tx&)>;

struct KeyState {
    quarn::keys::Modifiers modifiers;
    bool shift_held = false;
    modifier_keys::ModifierKeys modifier_keys;
    std::optional<PressRecord> press_record;
    std::uint32_t absorbed_presses = 0; // presses made while composing, releases still owed
    bool swallow_release = false;
    std::optional<std::string> press_target; // focus at the last press outside a composition
    std::uint32_t press_target_count = 0;
    bool has_key_up_handlers = false;
    bool modifier_events = false; // modifier keys are offered to handlers as key events
    bool handler_composing = false;
    bool input_edited = false; // a key, the input method or a paste edited the focused input
    bool full_keyboard_access = false;
    KeyCallback key_callback;
    KeyGate key_gate;
    ImeHandler text_input_handler;
};

} // namespace quarn::runtime

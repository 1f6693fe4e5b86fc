#pragma once
// The one conversion from what the X11 backend reads into the neutral key record. Desktop
// programs here use Ctrl where the framework expects Command, and the desktop usually keeps
// Super for itself, so the Ctrl keys become the Command keys and the Super keys Control.
// Everything after this conversion sees Command as Command.

#include <cstdint>

#include "quarn/quarn/keys/logical.hpp"

namespace quarn::keys {

// False restores the literal mapping (Ctrl is Control, Super is Command).
inline constexpr bool CTRL_ACTS_AS_COMMAND = true;

struct X11Key {
    // The input method's result; X11 gives no text for Control chords.
    LogicalKey logical = LogicalKey::unidentified();
    // The layout's keysym for the key at the current shift level.
    LogicalKey keysym = LogicalKey::unidentified();
    // The layout's keysym for the key without modifiers.
    LogicalKey unmodified = LogicalKey::unidentified();
    std::uint16_t scancode = 0; // SDL scancode (USB HID usage)
    bool pressed = false;
    bool repeat = false;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool super = false;
    // The layout has an AltGr level on right Alt.
    bool altgr = false;
};

struct X11Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool super = false;
};

// Command and Logo both follow the key that acts as Command.
Modifiers neutral_modifiers(X11Modifiers m, bool ctrl_acts_as_command = CTRL_ACTS_AS_COMMAND);
Code neutral_code(std::uint16_t scancode, bool ctrl_acts_as_command = CTRL_ACTS_AS_COMMAND);
KeyInput neutral_key(X11Key k, bool ctrl_acts_as_command = CTRL_ACTS_AS_COMMAND);

} // namespace quarn::keys

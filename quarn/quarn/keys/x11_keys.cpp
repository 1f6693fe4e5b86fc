/*
 * Converts X11 key input to the neutral record, swapping the Ctrl and Super roles when asked.
 * neutral_key passes the same choice to neutral_code and neutral_modifiers, so the code and the
 * flags of one event agree.
 */
#include "quarn/quarn/keys/x11_keys.hpp"

#include <utility>

namespace quarn::keys {

Modifiers neutral_modifiers(X11Modifiers m, bool ctrl_acts_as_command) {
    const bool command = ctrl_acts_as_command ? m.ctrl : m.super;
    const bool control = ctrl_acts_as_command ? m.super : m.ctrl;
    // Logo takes the same value as Command, so the two are set or clear together.
    return Modifiers()
        .with(Modifier::Shift, m.shift)
        .with(Modifier::Command, command)
        .with(Modifier::Alt, m.alt)
        .with(Modifier::Control, control)
        .with(Modifier::Logo, command);
}

Code neutral_code(std::uint16_t scancode, bool ctrl_acts_as_command) {
    const Code c = code_from_scancode(scancode);
    if (!ctrl_acts_as_command)
        return c;
    // Each side keeps its side: left Ctrl becomes left Meta and left Meta becomes left Control.
    // Both directions are decided from the original code, so nothing is swapped twice.
    switch (c) {
    case Code::ControlLeft:
        return Code::MetaLeft;
    case Code::ControlRight:
        return Code::MetaRight;
    case Code::MetaLeft:
        return Code::ControlLeft;
    case Code::MetaRight:
        return Code::ControlRight;
    default:
        return c;
    }
}

KeyInput neutral_key(X11Key k, bool ctrl_acts_as_command) {
    KeyInput in;
    // An empty character counts as no text, as a chord may give. A named key is excluded below so
    // that its keysym cannot replace it.
    const bool has_text = k.logical.kind() == LogicalKey::Kind::Character && !k.logical.text().empty();
    // A chord's character comes from the layout when the input method gave none.
    if (!has_text && k.logical.kind() != LogicalKey::Kind::Named &&
        k.keysym.kind() == LogicalKey::Kind::Character)
        in.logical = std::move(k.keysym);
    else
        in.logical = std::move(k.logical);
    in.unmodified = std::move(k.unmodified);
    in.code = neutral_code(k.scancode, ctrl_acts_as_command);
    in.pressed = k.pressed;
    in.repeat = k.repeat;
    // The values go in by position, in the field order of X11Modifiers. All are bool, so a changed
    // order would still compile.
    in.modifiers = neutral_modifiers({k.shift, k.ctrl, k.alt, k.super}, ctrl_acts_as_command);
    in.altgr = k.altgr;
    return in;
}

} // namespace quarn::keys

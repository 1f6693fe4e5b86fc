/*
 * Rewrites key events from the Linux convention into the chords the editor knows, and converts
 * conventions to and from their names. The rewrite is a pure function of the event and the
 * convention, keeping no state between presses.
 */
#include "quarn/quarn/keys/convention.hpp"

namespace quarn::keys {

std::string_view convention_name(Convention c) { return c == Convention::Mac ? "mac" : "linux"; }

// The match is exact and case-sensitive; any other text gives nullopt rather than the default
// convention.
std::optional<Convention> convention_named(std::string_view name) {
    if (name == "linux")
        return Convention::Linux;
    if (name == "mac")
        return Convention::Mac;
    return std::nullopt;
}

KeyEvent editor_chord(const KeyEvent& pressed, Convention convention) {
    KeyEvent e = pressed;
    // Events with Alt or Control held pass through even on Linux, so the rewrites below see only
    // Shift, Command and Logo combinations or bare keys.
    if (convention == Convention::Mac || pressed.mods.alt() || pressed.mods.control())
        return e;
    // Builds the modifiers afresh, carrying over only Shift. Logo is set along with Command
    // because the two travel together in key events. The kind must be one Key::named accepts,
    // without payload.
    const auto with = [&](KeyKind kind, bool cmd, bool alt) {
        KeyEvent out(Key::named(kind), {Modifiers()
                                            .with(Modifier::Shift, e.mods.shift())
                                            .with(Modifier::Command, cmd)
                                            .with(Modifier::Alt, alt)
                                            .with(Modifier::Logo, cmd)});
        return out;
    };
    const KeyKind k = pressed.key.kind();
    const bool cmd = pressed.mods.command();
    switch (k) {
    case KeyKind::Left:
    case KeyKind::Right:
    case KeyKind::Backspace:
    case KeyKind::Delete:
        // Command+Shift+Left becomes Alt+Shift+Left, so a selecting move still selects; without
        // Command the key is left alone.
        return cmd ? with(k, false, true) : e;
    case KeyKind::Home:
        return cmd ? with(KeyKind::Home, false, false) : with(KeyKind::Left, true, false);
    case KeyKind::End:
        return cmd ? with(KeyKind::End, false, false) : with(KeyKind::Right, true, false);
    case KeyKind::Command:
        // Comparing with lowercase y is enough for events from map_key, which lowers ASCII
        // letters. With Shift held the chord is not redo and passes unchanged.
        if (cmd && !pressed.mods.shift() && pressed.key.command_char() == U'y')
            return KeyEvent(Key::command(U'z'), {Modifier::Shift | Modifier::Command | Modifier::Logo});
        return e;
    default:
        return e;
    }
}

} // namespace quarn::keys

/*
 * Turns modifier sets into text: to_string walks ALL_MODIFIERS and takes each flag's word from
 * modifier_name, and the stream operators print through the same two functions.
 */
#include "quarn/quarn/keys/modifiers.hpp"

namespace quarn::keys {

std::string_view modifier_name(Modifier m) {
    switch (m) {
    case Modifier::Shift:
        return "shift";
    case Modifier::Command:
        return "command";
    case Modifier::Alt:
        return "alt";
    case Modifier::Control:
        return "control";
    case Modifier::Logo:
        return "logo";
    }
    // Reached for a value that is no single flag, such as a cast 3.
    return "?";
}

std::string to_string(Modifiers m) {
    std::string out;
    for (Modifier f : ALL_MODIFIERS) {
        if (!m.has(f))
            continue;
        // The text is empty only before the first name, so no '+' leads.
        if (!out.empty())
            out += '+';
        out += modifier_name(f);
    }
    return out.empty() ? "none" : out;
}

std::ostream& operator<<(std::ostream& os, Modifiers m) { return os << to_string(m); }
std::ostream& operator<<(std::ostream& os, Modifier m) { return os << modifier_name(m); }

} // namespace quarn::keys

/*
 * Builds, compares and prints keys, and recognises Control+letter editing events. A Key is a kind
 * plus the payload fields that kind uses; the factories set the fields, and comparison and
 * printing switch on the kind to read just those. Typed text is kept in a SecretString and is left
 * out of the debug output.
 */
#include "quarn/quarn/keys/key_event.hpp"

#include <array>

#include "base/check.hpp"
#include "base/utf8.hpp"

namespace quarn::keys {

namespace {

// Indexed by ModifierKey's value, so the order must follow that enum.
constexpr std::array<std::string_view, MODIFIER_KEY_COUNT> MODIFIER_NAMES = {
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft",
    "AltRight",  "SuperLeft",  "SuperRight",  "Fn",
};

// Indexed by KeyKind's value; a kind added or moved there needs the same change here, or debug()
// prints the wrong name.
constexpr std::array<std::string_view, 18> KIND_NAMES = {
    "Text", "Enter",  "Backspace", "Delete", "Left", "Right",       "Up",      "Down",     "Home",
    "End",  "PageUp", "PageDown",  "Escape", "Tab",  "ContextMenu", "Command", "Function", "Modifier",
};

} // namespace

std::string_view modifier_key_name(ModifierKey m) { return MODIFIER_NAMES[static_cast<int>(m)]; }

Key Key::text(std::string_view s) { return text(base::SecretString(s)); }

Key Key::text(base::SecretString s) {
    Key k(KeyKind::Text);
    k.text_ = std::move(s);
    return k;
}

// Kinds with a payload are refused because this factory would leave the payload at its default,
// for instance a Function key numbered 0. Those kinds have their own factories.
Key Key::named(KeyKind kind) {
    KESTRIN_ASSERT(kind != KeyKind::Text && kind != KeyKind::Command && kind != KeyKind::Function &&
                       kind != KeyKind::Modifier,
                   "named key without payload");
    return Key(kind);
}

Key Key::command(char32_t c) {
    Key k(KeyKind::Command);
    k.char_ = c;
    return k;
}

Key Key::function(std::uint8_t n) {
    KESTRIN_ASSERT(n >= 1 && n <= 24, "function key 1-24");
    Key k(KeyKind::Function);
    k.number_ = n;
    return k;
}

Key Key::modifier(ModifierKey m, bool pressed) {
    Key k(KeyKind::Modifier);
    k.modifier_ = m;
    k.pressed_ = pressed;
    return k;
}

// Gives, for example, "Function(5)", "Enter" or "Modifier { modifier: ShiftLeft, pressed: true }".
std::string Key::debug() const {
    std::string out(KIND_NAMES[static_cast<int>(kind_)]);
    switch (kind_) {
    case KeyKind::Text:
        // The debug text of typed characters would copy them out of the zeroing string.
        out += "(..)";
        break;
    case KeyKind::Command:
        out += "(";
        base::utf8::append(out, char_);
        out += ")";
        break;
    case KeyKind::Function:
        out += "(" + std::to_string(number_) + ")";
        break;
    case KeyKind::Modifier:
        out += " { modifier: ";
        out += modifier_key_name(modifier_);
        out += pressed_ ? ", pressed: true }" : ", pressed: false }";
        break;
    default:
        break;
    }
    return out;
}

// Only the payload belonging to the shared kind is compared; kinds without one are equal as soon
// as the kinds match. For modifiers, press and release of the same key are different keys.
bool operator==(const Key& a, const Key& b) {
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case KeyKind::Text:
        return a.text_ == b.text_;
    case KeyKind::Command:
        return a.char_ == b.char_;
    case KeyKind::Function:
        return a.number_ == b.number_;
    case KeyKind::Modifier:
        return a.modifier_ == b.modifier_ && a.pressed_ == b.pressed_;
    default:
        return true;
    }
}

std::optional<char> KeyEvent::control_binding() const {
    if (key.kind() != KeyKind::Text)
        return std::nullopt;
    const std::string_view t = key.text();
    if (t.empty())
        return std::nullopt;
    std::size_t pos = 0;
    const char32_t c = base::utf8::next(t, pos);
    // Decoding one code point must use up the whole text, so "ab" stops at position 1 of 2 and is
    // no binding.
    if (pos != t.size())
        return std::nullopt;
    // Control must be held without Alt or Command. Shift is not checked, so Control+Shift+A also
    // gives 'a'.
    if (!mods.control() || mods.alt() || mods.command())
        return std::nullopt;
    // Only ASCII capitals are lowered: 'A' is 65 and becomes 97, 'a'.
    char32_t lower = (c >= U'A' && c <= U'Z') ? c + 32 : c;
    for (char b : std::string_view("abefpndhk"))
        if (lower == static_cast<char32_t>(b))
            return b;
    return std::nullopt;
}

} // namespace quarn::keys

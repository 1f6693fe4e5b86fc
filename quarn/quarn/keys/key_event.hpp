#pragma once
// The framework's key event: what editors, key handlers, focus navigation and shortcut
// matching consume. Typed characters may be a password, so the text lives in a zeroing
// string: every copy, move and release leaves no plain bytes behind.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/secret.hpp"
#include "quarn/quarn/keys/modifiers.hpp"

namespace quarn::keys {

// The nine tracked modifier keys; the value is also the key's bit in a held set.
enum class ModifierKey : std::uint8_t {
    ShiftLeft = 0,
    ShiftRight = 1,
    ControlLeft = 2,
    ControlRight = 3,
    AltLeft = 4,
    AltRight = 5,
    SuperLeft = 6,
    SuperRight = 7,
    Fn = 8,
};
inline constexpr int MODIFIER_KEY_COUNT = 9;

std::string_view modifier_key_name(ModifierKey m);

enum class KeyKind : std::uint8_t {
    Text,
    Enter,
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    PageUp,
    PageDown,
    Escape,
    Tab,
    ContextMenu,
    Command,
    Function,
    Modifier,
};

class Key {
  public:
    static Key text(std::string_view s);
    static Key text(base::SecretString s);
    // A named key without payload (Enter .. ContextMenu).
    static Key named(KeyKind k);
    static Key command(char32_t c);
    static Key function(std::uint8_t n);
    static Key modifier(ModifierKey m, bool pressed);

    KeyKind kind() const { return kind_; }
    // The text of a `Text` key; empty for every other kind.
    std::string_view text() const { return text_.view(); }
    // The character of a `Command` key.
    char32_t command_char() const { return char_; }
    // 1-24 for a `Function` key.
    std::uint8_t function_number() const { return number_; }
    ModifierKey modifier_key() const { return modifier_; }
    bool pressed() const { return pressed_; }

    // The debug text: the variant name, with its payload in parentheses.
    std::string debug() const;

    friend bool operator==(const Key& a, const Key& b);

  private:
    explicit Key(KeyKind k) : kind_(k) {}
    KeyKind kind_;
    base::SecretString text_;
    char32_t char_ = 0;
    std::uint8_t number_ = 0;
    ModifierKey modifier_ = ModifierKey::ShiftLeft;
    bool pressed_ = false;
};

struct KeyEvent {
    Key key;
    Modifiers mods;

    KeyEvent(Key k, Modifiers m) : key(std::move(k)), mods(m) {}

    // The line-editing letter of a Control+letter event (a, b, e, f, p, n, d, h, k), lowered;
    // none for anything else.
    std::optional<char> control_binding() const;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

} // namespace quarn::keys

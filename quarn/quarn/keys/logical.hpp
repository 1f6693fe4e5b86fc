#pragma once
// What the windowing layer says a key is, before the framework maps it: a named key, the
// characters it produces, or nothing usable (unidentified, or a dead key of a compose
// sequence). The characters may be a password and live in a zeroing string.

#include <cstdint>
#include <string_view>

#include "base/secret.hpp"
#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/modifiers.hpp"

namespace quarn::keys {

enum class NamedKey : std::uint8_t {
    Enter,
    Tab,
    Space,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    End,
    Home,
    PageDown,
    PageUp,
    Backspace,
    Delete,
    Insert,
    ContextMenu,
    Escape,
    CapsLock,
    Shift,
    Control,
    Alt,
    AltGraph,
    Super,
    Fn,
    NumLock,
    ScrollLock,
    PrintScreen,
    Pause,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    F21,
    F22,
    F23,
    F24,
    F25,
    F26,
    F27,
    F28,
    F29,
    F30,
    F31,
    F32,
    F33,
    F34,
    F35,
};

class LogicalKey {
  public:
    enum class Kind : std::uint8_t { Named, Character, Unidentified, Dead };

    static LogicalKey named(NamedKey k) { return LogicalKey(Kind::Named, k); }
    static LogicalKey character(std::string_view text) {
        LogicalKey l(Kind::Character, NamedKey::Enter);
        l.text_.assign(text);
        return l;
    }
    static LogicalKey unidentified() { return LogicalKey(Kind::Unidentified, NamedKey::Enter); }
    static LogicalKey dead() { return LogicalKey(Kind::Dead, NamedKey::Enter); }

    Kind kind() const { return kind_; }
    NamedKey name() const { return named_; }
    std::string_view text() const { return text_.view(); }
    bool is_named(NamedKey k) const { return kind_ == Kind::Named && named_ == k; }

  private:
    LogicalKey(Kind kind, NamedKey named) : kind_(kind), named_(named) {}
    Kind kind_;
    NamedKey named_;
    base::SecretString text_;
};

// One key press or release in the platform-neutral form every backend fills.
struct KeyInput {
    LogicalKey logical = LogicalKey::unidentified();
    LogicalKey unmodified = LogicalKey::unidentified();
    Code code = Code::Unidentified;
    bool pressed = false;
    bool repeat = false;
    // Command and Logo both follow the Command key.
    Modifiers modifiers;
    // Right Alt acts as AltGr on this layout.
    bool altgr = false;
};

} // namespace quarn::keys

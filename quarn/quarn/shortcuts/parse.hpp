#pragma once
// A key chord such as cmd+shift+k: two bytes, the physical key and the modifier bits, with
// the one text format programs, scripts and menus name chords in.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/shortcuts/error.hpp"

namespace quarn::shortcuts::parse {

class Shortcut {
  public:
    static constexpr std::uint8_t CTRL = 1;
    static constexpr std::uint8_t ALT = 2;
    static constexpr std::uint8_t SHIFT = 4;
    static constexpr std::uint8_t SUPER = 8;
    static constexpr std::uint8_t ALL_MODS = CTRL | ALT | SHIFT | SUPER;

    // A key outside the table stops the program; other mod bits are dropped.
    Shortcut(quarn::keys::Code key, std::uint8_t mods);
    // From the stored two bytes; a key outside the table stops the program.
    static Shortcut from_raw(std::uint8_t key, std::uint8_t mods);

    // Fails with the whole input, untouched, as the payload.
    static Expected<Shortcut> from_str(std::string_view text);
    // Fails with the code's name for a key outside the table.
    static Expected<Shortcut> from_physical_key(quarn::keys::Code code, const quarn::keys::Modifiers& m);

    quarn::keys::Code key() const { return static_cast<quarn::keys::Code>(key_); }
    std::uint8_t raw_key() const { return key_; }
    std::uint8_t mods() const { return mods_; }

    // The canonical text: "ctrl+", "alt+", "shift+", "super+" for the set bits, then the key.
    std::string to_string() const;
    bool matches_key(const quarn::keys::KeyEvent& e) const;
    // Needs ctrl, alt or super, unless the key is F1-F24.
    Expected<Done> require_modifier() const;
    // The modifiers' caps and the key's (`keys::modifier_keycaps`, `keys::key_cap`).
    std::vector<std::string> menu_keycaps(bool mac = false) const;
    // The caps as one hint: "Ctrl+Shift+K" on Linux, run together with `mac`: "⇧⌘K".
    std::string label(bool mac = false) const;

    friend bool operator==(Shortcut, Shortcut) = default;
    friend std::ostream& operator<<(std::ostream& os, Shortcut s) { return os << s.to_string(); }

  private:
    std::uint8_t key_;
    std::uint8_t mods_;
};

} // namespace quarn::shortcuts::parse

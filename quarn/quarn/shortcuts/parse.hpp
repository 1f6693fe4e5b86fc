#pragma once
// A key chord such as cmd+shift+k: the physical key and the modifier set, with the one text
// format programs, scripts and menus name chords in.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/shortcuts/error.hpp"

namespace quarn::shortcuts::parse {

class Shortcut {
  public:
    // The flags a chord names: "shift", "super" (Command), "alt" and "ctrl" (Control).
    static constexpr quarn::keys::Modifiers CHORD_MODIFIERS =
        quarn::keys::Modifier::Shift | quarn::keys::Modifier::Command | quarn::keys::Modifier::Alt |
        quarn::keys::Modifier::Control;

    // A key outside the table stops the program; flags outside `CHORD_MODIFIERS` are dropped.
    Shortcut(quarn::keys::Code key, quarn::keys::Modifiers mods);
    // From the stored two bytes (`raw_key`, `raw_mods`); a key outside the table stops the
    // program.
    static Shortcut from_raw(std::uint8_t key, std::uint8_t mods);

    // Fails with the whole input, untouched, as the payload.
    static Expected<Shortcut> from_str(std::string_view text);
    // Fails with the code's name for a key outside the table. Logo counts as Command.
    static Expected<Shortcut> from_physical_key(quarn::keys::Code code, const quarn::keys::Modifiers& m);

    quarn::keys::Code key() const { return static_cast<quarn::keys::Code>(key_); }
    std::uint8_t raw_key() const { return key_; }
    quarn::keys::Modifiers mods() const { return mods_; }
    // The modifiers' stored byte: ctrl 1, alt 2, shift 4, super 8.
    std::uint8_t raw_mods() const;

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
    quarn::keys::Modifiers mods_;
};

} // namespace quarn::shortcuts::parse

#pragma once
// The 86 physical keys a shortcut may name, their keycaps, and the key equivalents of menu
// items.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/key_event.hpp"

namespace quarn::shortcuts::parse {
class Shortcut;
}

namespace quarn::shortcuts::keys {

using quarn::keys::Code;

struct KeyName {
    std::string_view name;
    Code code;
};

// Every row of the table, in table order.
std::span<const KeyName> table();
// The key behind a table name (exact, lower case).
std::optional<Code> code_of(std::string_view name);
bool in_table(Code c);
// The table name of a key; a key outside the table stops the program.
std::string_view name_of(Code c);

// The caps of the flags that are set, one for cmd and logo. As Linux names them (⌘ is the Ctrl
// key there, ⌃ the Super key): "Ctrl", "Alt", "Shift", "Super", in that order; with `mac`, the
// glyphs "⌃", "⌥", "⇧", "⌘", in that order.
std::vector<std::string> modifier_keycaps(bool shift, bool cmd, bool alt, bool ctrl, bool logo,
                                          bool mac = false);
inline std::vector<std::string> modifier_keycaps(const quarn::keys::Modifiers& m, bool mac = false) {
    return modifier_keycaps(m.shift(), m.command(), m.alt(), m.control(), m.logo(), mac);
}
// The cap shown for a key: its Linux name ("Return", "Esc", "Page Up"; arrows as arrows) or, with
// `mac`, its glyph ("↩", "⎋", "⇞"); "F1".."F24"; or its character in upper case.
std::string key_cap(Code c, bool mac = false);

inline constexpr std::uint32_t MASK_SHIFT = 0x20000;
inline constexpr std::uint32_t MASK_CONTROL = 0x40000;
inline constexpr std::uint32_t MASK_OPTION = 0x80000;
inline constexpr std::uint32_t MASK_COMMAND = 0x100000;

// A menu item's key equivalent: the character (UTF-8) and the modifier mask, in the menu
// model's terms.
struct KeyEquivalent {
    std::string key;
    std::uint32_t mask = 0;
    friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
};

KeyEquivalent key_equivalent(const std::optional<parse::Shortcut>& s);

// What a native menu item offers for its key equivalent.
class KeyEquivalentTarget {
  public:
    virtual ~KeyEquivalentTarget() = default;
    virtual void set_key_equivalent(std::string_view key) = 0;
    virtual void set_key_equivalent_modifier_mask(std::uint32_t mask) = 0;
};

void set_key_equivalent(KeyEquivalentTarget& item, const std::optional<parse::Shortcut>& s);

} // namespace quarn::shortcuts::keys

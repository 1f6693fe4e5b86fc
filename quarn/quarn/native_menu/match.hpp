#pragma once
// A key press against the menu bar's key equivalents, before the window maps the press. A
// press names its chord through the Ctrl/Super conversion the key record already went
// through: the Ctrl keys are Command, so Ctrl+C meets Edit > Copy's Command-C.

#include <cstdint>

#include <optional>

#include "quarn/quarn/keys/logical.hpp"
#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/native_menu/tree.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::native_menu {

// A press as a key equivalent reads it: the character its key gives without modifiers,
// lowered (0 when it gives none), and the chord's modifiers (`Shortcut::CHORD_MODIFIERS`).
struct Chord {
    char32_t key = 0;
    quarn::keys::Modifiers mods;
    friend bool operator==(Chord, Chord) = default;
};

Chord chord_of(const quarn::keys::KeyInput& press);

// The first enabled entry of the menu (depth first, submenus of enabled entries included)
// whose key equivalent is the chord; none. Doesn't allocate.
Entry* match(const Menu& menu, Chord chord);
// An entry's key equivalent as the chord that presses it, for showing; none without one or for
// a character no key of the table gives.
std::optional<shortcuts::parse::Shortcut> shortcut_of(const Entry& entry);
// The bar's main menu, for a press (releases and repeats included: the caller decides).
Entry* match_press(const quarn::keys::KeyInput& press);

} // namespace quarn::native_menu

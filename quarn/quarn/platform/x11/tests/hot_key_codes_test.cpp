// What a global shortcut grabs on X11: the key's X keycode and the modifier mask, through the
// Ctrl/Super conversion (a chord's Command is the Ctrl key here).

#include <gtest/gtest.h>

#include <X11/X.h>

#include <string>

#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/keys/x11_keys.hpp"
#include "quarn/quarn/native_menu/match.hpp"
#include "quarn/quarn/native_menu/tree.hpp"
#include "quarn/quarn/platform/x11/hot_keys.hpp"
#include "quarn/quarn/shortcuts/keys.hpp"

namespace hot_key_codes_test {

using quarn::shortcuts::parse::Shortcut;

TEST(HotKeys, ChordsBecomeKeycodesAndMasks) {
    struct Case {
        const char* chord;
        int keycode; // -1: refused
        unsigned mask;
    };
    // Keycodes of the evdev keyboard every X server here describes.
    const Case cases[] = {
        {"super+alt+k", 45, ControlMask | Mod1Mask},
        {"ctrl+a", 38, Mod4Mask},
        {"shift+super+enter", 36, ShiftMask | ControlMask},
        {"alt+f1", 67, Mod1Mask},
        {"alt+f12", 96, Mod1Mask},
        {"alt+f13", 191, Mod1Mask},
        {"super+space", 65, ControlMask},
        {"super+left", 113, ControlMask},
        {"super+backquote", 49, ControlMask},
        {"super+0", 19, ControlMask},
        {"alt+f21", -1, Mod1Mask},
        {"alt+f24", -1, Mod1Mask},
    };
    for (const Case& c : cases) {
        const Shortcut s = *Shortcut::from_str(c.chord);
        const auto code = quarn::platform::x11::hot_key_code(s.key());
        EXPECT_EQ(code ? int(*code) : -1, c.keycode) << c.chord;
        EXPECT_EQ(quarn::platform::x11::hot_key_mask(s.mods()), c.mask) << c.chord;
    }
}

// One chord from its text to the menu's key equivalent, the press that picks the entry and the
// global grab: each stage reads the same modifiers, printed by name so a swapped flag shows.
TEST(HotKeys, AChordKeepsItsModifiersFromTextToMenuAndGrab) {
    struct Case {
        const char* chord;
        const char* mods; // as every stage prints them
        unsigned mask;    // the grab's X modifiers, which the matching press holds
    };
    const Case cases[] = {
        {"super+k", "command", ControlMask},
        {"logo+k", "command", ControlMask},
        {"ctrl+k", "control", Mod4Mask},
        {"shift+super+k", "shift+command", ShiftMask | ControlMask},
        {"alt+shift+k", "shift+alt", ShiftMask | Mod1Mask},
        {"ctrl+alt+super+k", "command+alt+control", ControlMask | Mod1Mask | Mod4Mask},
        {"k", "none", 0},
    };
    // The press as the X11 backend reads it, through the one conversion to the neutral record.
    const auto press = [](unsigned mask) {
        quarn::keys::X11Key k;
        k.keysym = quarn::keys::LogicalKey::character("k");
        k.unmodified = quarn::keys::LogicalKey::character("k");
        k.scancode = 14; // the K key's USB usage
        k.pressed = true;
        k.shift = (mask & ShiftMask) != 0;
        k.ctrl = (mask & ControlMask) != 0;
        k.alt = (mask & Mod1Mask) != 0;
        k.super = (mask & Mod4Mask) != 0;
        return quarn::keys::neutral_key(std::move(k));
    };
    namespace nm = quarn::native_menu;
    for (const Case& c : cases) {
        const Shortcut s = *Shortcut::from_str(c.chord);
        EXPECT_EQ(to_string(s.mods()), c.mods) << c.chord;
        EXPECT_EQ(Shortcut::from_raw(s.raw_key(), s.raw_mods()), s) << c.chord;

        nm::Menu menu;
        menu.append(nm::Entry::item("Other"));
        menu.append(nm::Entry::item("Chord"));
        quarn::shortcuts::keys::set_key_equivalent(*menu.items[1], s);
        EXPECT_EQ(to_string(menu.items[1]->chord_mods()), c.mods) << c.chord;
        EXPECT_EQ(nm::shortcut_of(*menu.items[1]), s) << c.chord;

        const nm::Chord pressed = nm::chord_of(press(c.mask));
        EXPECT_EQ(to_string(pressed.mods), c.mods) << c.chord;
        EXPECT_EQ(nm::match(menu, pressed), menu.items[1].get()) << c.chord;
        // One X modifier more or less is another chord.
        EXPECT_EQ(nm::match(menu, nm::chord_of(press(c.mask ^ Mod1Mask))), nullptr) << c.chord;

        EXPECT_EQ(quarn::platform::x11::hot_key_mask(s.mods()), c.mask) << c.chord;
    }
}

} // namespace hot_key_codes_test

// A chord's modifiers from its text through the menu's key equivalent, the press that picks
// the entry and the global grab. xcb's mask constants, not Xlib's: Xlib's macros (None) would
// meet the menu's names in a batched unit.

#include <gtest/gtest.h>

#include <xcb/xproto.h>

#include <string>

#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/keys/x11_keys.hpp"
#include "quarn/quarn/native_menu/match.hpp"
#include "quarn/quarn/native_menu/tree.hpp"
#include "quarn/quarn/platform/x11/hot_keys.hpp"
#include "quarn/quarn/shortcuts/keys.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace chords_test {

using quarn::shortcuts::parse::Shortcut;

// One chord from its text to the menu's key equivalent, the press that picks the entry and the
// global grab: each stage reads the same modifiers, printed by name so a swapped flag shows.
TEST(HotKeys, AChordKeepsItsModifiersFromTextToMenuAndGrab) {
    struct Case {
        const char* chord;
        const char* mods; // as every stage prints them
        unsigned mask;    // the grab's X modifiers, which the matching press holds
    };
    const Case cases[] = {
        {"super+k", "command", XCB_MOD_MASK_CONTROL},
        {"logo+k", "command", XCB_MOD_MASK_CONTROL},
        {"ctrl+k", "control", XCB_MOD_MASK_4},
        {"shift+super+k", "shift+command", XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL},
        {"alt+shift+k", "shift+alt", XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1},
        {"ctrl+alt+super+k", "command+alt+control", XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4},
        {"k", "none", 0},
    };
    // The press as the X11 backend reads it, through the one conversion to the neutral record.
    const auto press = [](unsigned mask) {
        quarn::keys::X11Key k;
        k.keysym = quarn::keys::LogicalKey::character("k");
        k.unmodified = quarn::keys::LogicalKey::character("k");
        k.scancode = 14; // the K key's USB usage
        k.pressed = true;
        k.shift = (mask & XCB_MOD_MASK_SHIFT) != 0;
        k.ctrl = (mask & XCB_MOD_MASK_CONTROL) != 0;
        k.alt = (mask & XCB_MOD_MASK_1) != 0;
        k.super = (mask & XCB_MOD_MASK_4) != 0;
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
        EXPECT_EQ(nm::match(menu, nm::chord_of(press(c.mask ^ XCB_MOD_MASK_1))), nullptr) << c.chord;

        EXPECT_EQ(quarn::platform::x11::hot_key_mask(s.mods()), c.mask) << c.chord;
    }
}

} // namespace chords_test

/*
 * Checks how ModifierKeys turns key changes and whole-state changes into synthetic press and
 * release events for single modifier keys. It keeps two things between calls: the set of held
 * keys, fed by key events, and the last flags, fed by state changes. A state change releases held
 * keys by comparing its flags with the stored ones, so the tests that expect such releases send a
 * state with the flag set first. In apply, the second argument is quiet and the third says AltGr
 * is in play.
 */
#include "quarn/quarn/runtime/input/modifier_keys.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/keys/map_key.hpp"
#include "quarn/quarn/keys/x11_keys.hpp"

namespace {

using namespace quarn::runtime::modifier_keys;
using quarn::keys::Code;
using quarn::keys::Key;

// A synthetic event as (key, pressed, flags).
struct Expect {
    ModifierKey key;
    bool pressed;
    Modifiers flags;
};

void expect_events(const std::vector<KeyEvent>& got, std::initializer_list<Expect> want, const char* what) {
    // ASSERT leaves only this helper, and it must come first: the loop below indexes got by the
    // length of want.
    ASSERT_EQ(got.size(), want.size()) << what;
    std::size_t i = 0;
    for (const Expect& w : want) {
        EXPECT_EQ(got[i].key, Key::modifier(w.key, w.pressed)) << what << " #" << i;
        EXPECT_EQ(got[i].mods, w.flags) << what << " #" << i;
        ++i;
    }
}

// The flags are those the platform sends with the event; the third argument, repeat, is off.
ModifierChange press(Code c, Modifiers m) { return ModifierChange::key(m, true, false, c); }
ModifierChange release(Code c, Modifiers m) { return ModifierChange::key(m, false, false, c); }

TEST(ModifierKeys, TwoShiftKeysKeepShiftWhileEitherIsHeld) {
    ModifierKeys mk;
    const Modifiers shift{Modifier::Shift};
    expect_events(mk.apply(press(Code::ShiftLeft, shift), false, false),
                  {{ModifierKey::ShiftLeft, true, shift}}, "left down");
    expect_events(mk.apply(press(Code::ShiftRight, shift), false, false),
                  {{ModifierKey::ShiftRight, true, shift}}, "right down");
    // The platform's own flag is already clear on release; the pair still has a key down.
    expect_events(mk.apply(release(Code::ShiftLeft, {}), false, false),
                  {{ModifierKey::ShiftLeft, false, shift}}, "left up");
    // Held keys are a bit set; bit 1 is the right Shift.
    EXPECT_EQ(mk.held(), 1u << 1);
}

TEST(ModifierKeys, AStateDroppingShiftReleasesBothKeysInOrder) {
    ModifierKeys mk;
    const Modifiers shift{Modifier::Shift};
    // Stores Shift as set. Without this the empty state below would see no flag dropped and
    // release nothing.
    mk.apply(ModifierChange::state(shift), false, false);
    mk.apply(press(Code::ShiftLeft, shift), false, false);
    mk.apply(press(Code::ShiftRight, shift), false, false);
    // The left key goes first and still carries Shift, since the right one is down at that moment;
    // the last release carries none.
    expect_events(mk.apply(ModifierChange::state({}), false, false),
                  {{ModifierKey::ShiftLeft, false, shift}, {ModifierKey::ShiftRight, false, {}}}, "drop");
    EXPECT_EQ(mk.held(), 0);
}

TEST(ModifierKeys, AltGrHoldKeepsAltAndControl) {
    ModifierKeys mk;
    const Modifiers altctrl{Modifier::Alt | Modifier::Control};
    // With AltGr on, a state that clears Alt and Control must not release either pair, and pending
    // has to agree with apply.
    mk.apply(ModifierChange::state(altctrl), false, true);
    mk.apply(press(Code::AltRight, altctrl), false, true);
    mk.apply(press(Code::ControlLeft, altctrl), false, true);
    const auto state_clear = ModifierChange::state({});
    EXPECT_FALSE(mk.pending(state_clear, true));
    EXPECT_TRUE(mk.apply(state_clear, false, true).empty());
    EXPECT_TRUE(mk.is_held(ModifierKey::AltRight));
    EXPECT_TRUE(mk.is_held(ModifierKey::ControlLeft));

    // Without AltGr the same state releases both pairs.
    ModifierKeys plain;
    plain.apply(ModifierChange::state(altctrl), false, false);
    plain.apply(press(Code::AltRight, altctrl), false, false);
    plain.apply(press(Code::ControlLeft, altctrl), false, false);
    // Control comes before Alt although Alt was pressed first: the order is that of the keys, not
    // of the presses. Each release keeps only its own pair's flag alive, so Control's does not
    // carry Alt.
    expect_events(plain.apply(state_clear, false, false),
                  {{ModifierKey::ControlLeft, false, {}}, {ModifierKey::AltRight, false, {}}}, "no altgr");
}

TEST(ModifierKeys, RepeatsNonModifiersAndUnheldReleasesChangeNothing) {
    ModifierKeys mk;
    const Modifiers cmd{Modifier::Command | Modifier::Logo};
    // Must come first: the repeat and the second press below are ignored because this key is
    // already held.
    mk.apply(press(Code::MetaLeft, cmd), false, false);
    const auto repeat = ModifierChange::key(cmd, true, true, Code::MetaLeft);
    EXPECT_FALSE(mk.pending(repeat));
    EXPECT_TRUE(mk.apply(repeat, false, false).empty());
    EXPECT_FALSE(mk.pending(press(Code::MetaLeft, cmd))); // already held
    EXPECT_FALSE(mk.pending(press(Code::KeyA, cmd)));
    EXPECT_FALSE(mk.pending(release(Code::ShiftLeft, cmd)));
    // pending only asks; the key is still held afterwards, so the apply below has something to
    // release.
    EXPECT_TRUE(mk.pending(release(Code::MetaLeft, {})));
    expect_events(mk.apply(release(Code::MetaLeft, {}), false, false), {{ModifierKey::SuperLeft, false, {}}},
                  "cmd up");
}

TEST(ModifierKeys, QuietReleasesSilentlyAndNeverPresses) {
    ModifierKeys mk;
    mk.apply(press(Code::AltLeft, {Modifier::Alt}), false, false);
    // A quiet press is not even recorded, so no release can follow it later. A quiet release does
    // clear the held key, but returns no event.
    EXPECT_TRUE(mk.apply(press(Code::ShiftLeft, {Modifier::Shift}), true, false).empty());
    EXPECT_FALSE(mk.is_held(ModifierKey::ShiftLeft));
    EXPECT_TRUE(mk.apply(release(Code::AltLeft, {}), true, false).empty());
    EXPECT_EQ(mk.held(), 0);
}

TEST(ModifierKeys, FnCarriesTheFlagsUnchangedAndClearReleasesEverything) {
    ModifierKeys mk;
    const Modifiers shift{Modifier::Shift};
    mk.apply(press(Code::ShiftLeft, shift), false, false);
    // Fn has no flag of its own, so the event carries the flags as they came.
    expect_events(mk.apply(press(Code::Fn, shift), false, false), {{ModifierKey::Fn, true, shift}}, "fn");
    // A state never releases Fn (nor Shift here: no stored state had shift set).
    expect_events(mk.apply(ModifierChange::state({}), false, false), {}, "state");
    EXPECT_TRUE(mk.is_held(ModifierKey::Fn));
    // Unlike a state, clear needs no stored flags: it releases every held key, Fn included, with
    // empty flags.
    expect_events(mk.apply(ModifierChange::clear(), false, false),
                  {{ModifierKey::ShiftLeft, false, {}}, {ModifierKey::Fn, false, {}}}, "clear");
    EXPECT_EQ(mk.held(), 0);
}

TEST(ModifierKeys, NothingIsReportedWhileNotTracking) {
    ModifierKeys mk;
    mk.set_tracking(false);
    const auto down = press(Code::ShiftLeft, {Modifier::Shift});
    EXPECT_FALSE(mk.pending(down));
    EXPECT_TRUE(mk.apply(down, false, false).empty());
    mk.apply(ModifierChange::state({Modifier::Shift}), false, false);
    EXPECT_TRUE(mk.last().shift()); // the stored flags still follow
    EXPECT_EQ(mk.held(), 0);
}

// The same sequences as the X11 backend delivers them: Ctrl is Command, Super is Control.
TEST(ModifierKeys, ThroughTheCtrlSuperSwap) {
    using namespace quarn::keys;
    // Runs an X11 key through neutral_key, where the swap happens, so the tracker sees the neutral
    // code and flags: scancode 224 with ctrl set arrives as the left Super key with Command and
    // Logo.
    auto through = [](std::uint16_t scancode, bool pressed, X11Modifiers x) {
        X11Key k;
        k.scancode = scancode;
        k.pressed = pressed;
        k.shift = x.shift, k.ctrl = x.ctrl, k.alt = x.alt, k.super = x.super;
        const KeyInput in = neutral_key(k);
        return ModifierChange::key(in.modifiers, in.pressed, in.repeat, in.code);
    };
    const Modifiers cmd{Modifier::Command | Modifier::Logo};
    ModifierKeys mk;
    expect_events(mk.apply(through(224, true, {.ctrl = true}), false, false),
                  {{ModifierKey::SuperLeft, true, cmd}}, "ctrl down");
    expect_events(mk.apply(through(228, true, {.ctrl = true}), false, false),
                  {{ModifierKey::SuperRight, true, cmd}}, "right ctrl down");
    // The flags arrive empty, but the right key of the pair is still held, so both Command and
    // Logo are put back.
    expect_events(mk.apply(through(224, false, {}), false, false), {{ModifierKey::SuperLeft, false, cmd}},
                  "ctrl up, right still held");
    // The right Super key is still held here, yet a press takes the flags as delivered, with
    // Control alone.
    expect_events(mk.apply(through(227, true, {.super = true}), false, false),
                  {{ModifierKey::ControlLeft, true, {Modifier::Control}}}, "super down");
    const auto state = ModifierChange::state(neutral_modifiers({}));
    // Makes both flags part of the stored state, so that the empty state applied next sees them
    // drop and releases both keys.
    mk.apply(ModifierChange::state(neutral_modifiers({.ctrl = true, .super = true})), false, false);
    expect_events(mk.apply(state, false, false),
                  {{ModifierKey::ControlLeft, false, {}}, {ModifierKey::SuperRight, false, {}}},
                  "state clear");

    // AltGr: right Alt with altgr keeps the Alt and Control pairs through a state change.
    ModifierKeys g;
    // Alt is stored as set, so only the AltGr argument keeps the empty state below from releasing
    // the right Alt key.
    g.apply(ModifierChange::state(neutral_modifiers({.alt = true})), false, true);
    g.apply(through(230, true, {.alt = true}), false, true);
    EXPECT_TRUE(g.apply(ModifierChange::state({}), false, true).empty());
    EXPECT_TRUE(g.is_held(ModifierKey::AltRight));
}

} // namespace

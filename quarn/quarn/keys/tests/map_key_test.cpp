/*
 * Checks the way from a raw key to a key event: scancodes and names to codes, logical keys to
 * framework keys, and X11 input to the neutral record. Most tests feed one stage a table of cases.
 * The X11 test chains the stages, passing the logical key and modifiers from neutral_key into
 * map_key and the resulting event into control_binding.
 */
#include "quarn/quarn/keys/map_key.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/keys/x11_keys.hpp"

namespace {

using namespace quarn::keys;
using quarn::keys::Key;
using quarn::keys::KeyKind;
using quarn::keys::Modifiers;

// Space is the odd one out, since it becomes the text " " rather than a named key. Function keys
// carry their number, so F13 gives function(13), and F24 is the highest that maps.
TEST(MapKey, EveryNamedKeyOfTheTable) {
    struct Case {
        NamedKey in;
        Key want;
    };
    const Case cases[] = {
        {NamedKey::Enter, Key::named(KeyKind::Enter)},
        {NamedKey::Tab, Key::named(KeyKind::Tab)},
        {NamedKey::Space, Key::text(" ")},
        {NamedKey::ArrowDown, Key::named(KeyKind::Down)},
        {NamedKey::ArrowLeft, Key::named(KeyKind::Left)},
        {NamedKey::ArrowRight, Key::named(KeyKind::Right)},
        {NamedKey::ArrowUp, Key::named(KeyKind::Up)},
        {NamedKey::End, Key::named(KeyKind::End)},
        {NamedKey::Home, Key::named(KeyKind::Home)},
        {NamedKey::PageDown, Key::named(KeyKind::PageDown)},
        {NamedKey::PageUp, Key::named(KeyKind::PageUp)},
        {NamedKey::Backspace, Key::named(KeyKind::Backspace)},
        {NamedKey::Delete, Key::named(KeyKind::Delete)},
        {NamedKey::ContextMenu, Key::named(KeyKind::ContextMenu)},
        {NamedKey::Escape, Key::named(KeyKind::Escape)},
        {NamedKey::F1, Key::function(1)},
        {NamedKey::F13, Key::function(13)},
        {NamedKey::F24, Key::function(24)},
    };
    for (const Case& c : cases) {
        const auto e = map_key(LogicalKey::named(c.in), {});
        // Stops the test before the optional is dereferenced; the wanted key's debug text tells
        // which case failed.
        ASSERT_TRUE(e.has_value()) << c.want.debug();
        EXPECT_EQ(e->key, c.want) << c.want.debug();
    }
    // Keys without a counterpart must yield no event at all. F25 is the first function key past
    // the mapped range.
    for (NamedKey none : {NamedKey::F25, NamedKey::F35, NamedKey::Insert, NamedKey::CapsLock, NamedKey::Shift,
                          NamedKey::Super, NamedKey::AltGraph})
        EXPECT_FALSE(map_key(LogicalKey::named(none), {}).has_value()) << static_cast<int>(none);
}

// With Command held, a character key becomes a command on its first character, so "ab" gives 'a'
// and empty text gives no event. Without Command the text passes through whole and keeps its case.
TEST(MapKey, CharactersWithAndWithoutCommand) {
    const Modifiers cmd = Modifier::Command | Modifier::Logo;
    struct Case {
        std::string_view text;
        Modifiers mods;
        std::optional<Key> want;
    };
    const Case cases[] = {
        {"A", cmd, Key::command(U'a')},           {"é", cmd, Key::command(U'é')},
        {"É", cmd, Key::command(U'É')}, // only ASCII is lowered
        {"ab", cmd, Key::command(U'a')},          {"", cmd, std::nullopt},
        {"A", {Modifier::Shift}, Key::text("A")}, {"ab", {}, Key::text("ab")},
    };
    for (const Case& c : cases) {
        const auto e = map_key(LogicalKey::character(c.text), c.mods);
        // Both sides must agree on whether there is an event, so a present event also means that
        // the wanted key can be dereferenced below.
        ASSERT_EQ(e.has_value(), c.want.has_value()) << c.text;
        if (e) {
            EXPECT_EQ(e->key, *c.want) << c.text;
        }
    }
    // Space arrives as a named key, so Command does not turn it into a command and it stays text.
    const auto space = map_key(LogicalKey::named(NamedKey::Space), cmd);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->key, Key::text(" "));
    // Neither an unidentified nor a dead key makes an event, with or without modifiers.
    EXPECT_FALSE(map_key(LogicalKey::unidentified(), cmd));
    EXPECT_FALSE(map_key(LogicalKey::dead(), {}));
}

// The modifiers must reach the event unchanged, for a named key as well as for a command.
TEST(MapKey, FlagsFollowTheModifierSet) {
    const Modifiers held = Modifier::Shift | Modifier::Alt | Modifier::Control;
    EXPECT_EQ(map_key(LogicalKey::named(NamedKey::Enter), held)->mods, held);
    const Modifiers command = Modifier::Command | Modifier::Logo;
    EXPECT_EQ(map_key(LogicalKey::character("k"), command)->mods, command);
}

// The base is the single character of the unmodified key: Space counts as ' ', and 'ß' shows that
// one character may take several bytes. Two characters, empty text and other named keys have no
// base.
TEST(KeyBase, OneCharacterOfTheUnmodifiedKey) {
    struct Case {
        LogicalKey unmodified;
        std::optional<char32_t> want;
    };
    const Case cases[] = {
        {LogicalKey::named(NamedKey::Space), U' '}, {LogicalKey::character("k"), U'k'},
        {LogicalKey::character("ß"), U'ß'},         {LogicalKey::character("ab"), std::nullopt},
        {LogicalKey::character(""), std::nullopt},  {LogicalKey::named(NamedKey::Enter), std::nullopt},
        {LogicalKey::unidentified(), std::nullopt}, {LogicalKey::dead(), std::nullopt},
    };
    for (const Case& c : cases) {
        KeyInput in;
        in.unmodified = c.unmodified;
        EXPECT_EQ(key_base(in), c.want) << c.unmodified.text();
    }
}

TEST(Codes, NamesAndScancodesRoundTrip) {
    // The cast relies on the codes being numbered from 0 to CODE_COUNT - 1 without gaps. Each name
    // must lead back to its own code, so two codes sharing a name would fail here.
    for (int i = 0; i < CODE_COUNT; ++i) {
        const auto c = static_cast<Code>(i);
        EXPECT_EQ(code_from_name(code_name(c)), c) << code_name(c);
    }
    EXPECT_EQ(code_from_name("CapsLock"), Code::CapsLock);
    EXPECT_EQ(code_from_name("Nope"), std::nullopt);
    struct Case {
        std::uint16_t scancode;
        Code code;
    };
    // The cases sit at the ends of the runs. F1 to F12 are 58 to 69, but F13 to F24 start again at
    // 104 and end at 115, and Digit0 follows the other digits at 39. Zero, 232 just past the last
    // modifier and 9999 are unidentified.
    const Case cases[] = {{4, Code::KeyA},         {29, Code::KeyZ},          {30, Code::Digit1},
                          {39, Code::Digit0},      {40, Code::Enter},         {44, Code::Space},
                          {53, Code::Backquote},   {57, Code::CapsLock},      {58, Code::F1},
                          {69, Code::F12},         {104, Code::F13},          {115, Code::F24},
                          {82, Code::ArrowUp},     {88, Code::NumpadEnter},   {224, Code::ControlLeft},
                          {227, Code::MetaLeft},   {230, Code::AltRight},     {231, Code::MetaRight},
                          {0, Code::Unidentified}, {232, Code::Unidentified}, {9999, Code::Unidentified}};
    for (const Case& c : cases)
        EXPECT_EQ(code_from_scancode(c.scancode), c.code) << c.scancode;
}

// Codes and modifier flags must swap together, or a Ctrl press would report one key and set the
// flag of another. Passing false turns the swap off: Ctrl is then plain Control, and Super sets
// both Command and Logo.
TEST(X11Keys, CtrlActsAsCommandAndSuperAsControl) {
    EXPECT_EQ(neutral_code(224), Code::MetaLeft);
    EXPECT_EQ(neutral_code(228), Code::MetaRight);
    EXPECT_EQ(neutral_code(227), Code::ControlLeft);
    EXPECT_EQ(neutral_code(231), Code::ControlRight);
    EXPECT_EQ(neutral_code(4), Code::KeyA);
    EXPECT_EQ(neutral_code(224, false), Code::ControlLeft);
    EXPECT_EQ(neutral_modifiers({.ctrl = true}), Modifier::Command | Modifier::Logo);
    EXPECT_EQ(neutral_modifiers({.super = true}), Modifiers(Modifier::Control));
    EXPECT_EQ(neutral_modifiers({.ctrl = true}, false), Modifiers(Modifier::Control));
    EXPECT_EQ(neutral_modifiers({.super = true}, false), Modifier::Command | Modifier::Logo);
    EXPECT_EQ(neutral_modifiers({.shift = true, .alt = true}), Modifier::Shift | Modifier::Alt);

    // Ctrl+S: no text from the input method, the layout's keysym gives the character.
    X11Key k;
    k.logical = LogicalKey::character("");
    k.keysym = LogicalKey::character("s");
    k.unmodified = LogicalKey::character("s");
    // KeyA is 4 and the letters run in order, so 22, which is 18 further on, is KeyS.
    k.scancode = 22;
    k.pressed = true;
    k.ctrl = true;
    // The record is taken by value, so k keeps its keys and can be copied for the next case.
    const KeyInput in = neutral_key(k);
    EXPECT_EQ(in.code, Code::KeyS);
    const auto e = map_key(in.logical, in.modifiers);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->key, Key::command(U's'));
    EXPECT_TRUE(e->mods.command() && e->mods.logo());
    EXPECT_FALSE(e->mods.control());
    EXPECT_EQ(key_base(in), U's');

    // Super+A reads as Control+A, a line-editing binding.
    X11Key s = k;
    // The copy still has the scancode and unmodified key of S. They play no part here, because
    // map_key reads only the logical key and the modifiers.
    s.ctrl = false;
    s.super = true;
    s.logical = LogicalKey::character("");
    s.keysym = LogicalKey::character("a");
    const KeyInput sin = neutral_key(s);
    const auto se = map_key(sin.logical, sin.modifiers);
    ASSERT_TRUE(se);
    EXPECT_EQ(se->control_binding(), 'a');

    // Text the input method gave wins over the keysym; named keys stay named.
    X11Key t;
    // Both sources hold a character, so the result shows which one is preferred.
    t.logical = LogicalKey::character("é");
    t.keysym = LogicalKey::character("e");
    EXPECT_EQ(neutral_key(t).logical.text(), "é");
    // A named key has no text, yet the "\r" keysym must not replace it, or Enter would become a
    // typed character.
    X11Key n;
    n.logical = LogicalKey::named(NamedKey::Enter);
    n.keysym = LogicalKey::character("\r");
    EXPECT_TRUE(neutral_key(n).logical.is_named(NamedKey::Enter));
}

} // namespace

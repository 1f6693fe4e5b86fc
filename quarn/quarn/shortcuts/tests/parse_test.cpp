/*
 * Checks how a Shortcut, a key code plus a set of modifiers, converts to and from its other forms.
 * Text and physical keys go in; canonical text, keycaps, labels and menu key equivalents come out,
 * and key events are matched against it. Most tests walk a table of cases whose inputs go through
 * Shortcut::from_str, so a parser break shows up in many of them at once. Outside the parsing
 * tests the parsed result is dereferenced unchecked, so a text added there must be one the parser
 * accepts. Two tests walk the key table itself and pin it to 86 rows.
 */
#include "quarn/quarn/shortcuts/parse.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/shortcuts/keys.hpp"

namespace {

using quarn::keys::Code;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;
using quarn::shortcuts::ShortcutError;
using quarn::shortcuts::parse::Shortcut;

// Command alone stands for super in the expected values. A chord typed with "logo" or "meta", or
// built from a held Logo key, must still compare equal to it.
constexpr Modifiers CTRL = Modifier::Control, ALT = Modifier::Alt, SHIFT = Modifier::Shift,
                    SUPER = Modifier::Command;

TEST(ShortcutParse, AcceptedTexts) {
    struct Case {
        std::string_view text;
        Code key;
        Modifiers mods;
    };
    // Case is ignored, modifiers come in any order before the key, and white space around each
    // part is dropped, including the no-break, ideographic and em spaces of the third row. Several
    // spellings fold into one code: "numpadenter" and "return" both give Code::Enter.
    const Case cases[] = {
        {"cmd+shift+k", Code::KeyK, SUPER | SHIFT},
        {"Cmd + Shift + K", Code::KeyK, SUPER | SHIFT},
        {"\u00a0super\u3000+\tK\u2003", Code::KeyK, SUPER},
        {"shift+cmd+k", Code::KeyK, SUPER | SHIFT},
        {"CONTROL+Option+Meta+x", Code::KeyX, CTRL | ALT | SUPER},
        {"logo+x", Code::KeyX, SUPER},
        {"ctrl+alt+delete", Code::Delete, CTRL | ALT},
        {"control+option+command+shift+f24", Code::F24, CTRL | ALT | SUPER | SHIFT},
        {"cmd+=", Code::Equal, SUPER},
        {"cmd+,", Code::Comma, SUPER},
        {"cmd+'", Code::Quote, SUPER},
        {"cmd+-", Code::Minus, SUPER},
        {"cmd+.", Code::Period, SUPER},
        {"cmd+/", Code::Slash, SUPER},
        {"cmd+;", Code::Semicolon, SUPER},
        {"cmd+[", Code::BracketLeft, SUPER},
        {"cmd+]", Code::BracketRight, SUPER},
        {"cmd+\\", Code::Backslash, SUPER},
        {"cmd+`", Code::Backquote, SUPER},
        {"esc", Code::Escape, {}},
        {"del", Code::Delete, {}},
        {"ins", Code::Insert, {}},
        {"pgup", Code::PageUp, {}},
        {"pgdn", Code::PageDown, {}},
        {"return", Code::Enter, {}},
        {"option+numpadenter", Code::Enter, ALT},
        {"spacebar", Code::Space, {}},
        {"arrowup", Code::ArrowUp, {}},
        {"ArrowDown", Code::ArrowDown, {}},
        {"arrowleft", Code::ArrowLeft, {}},
        {"arrowright", Code::ArrowRight, {}},
        {"ctrl+keya", Code::KeyA, CTRL},
        {"ctrl+KeyZ", Code::KeyZ, CTRL},
        {"alt+digit7", Code::Digit7, ALT},
        {"alt+7", Code::Digit7, ALT},
        {"f13", Code::F13, {}},
        {"BracketLeft", Code::BracketLeft, {}},
    };
    for (const Case& c : cases) {
        const auto s = Shortcut::from_str(c.text);
        ASSERT_TRUE(s.ok()) << c.text;
        EXPECT_EQ(*s, Shortcut(c.key, c.mods)) << c.text;
    }
    // The "key" prefix is optional, so both texts give KeyA with Control.
    EXPECT_EQ(Shortcut::from_str("ctrl+keya").value(), Shortcut::from_str("ctrl+a").value());
}

TEST(ShortcutParse, FailuresCarryTheUntouchedInput) {
    // Near misses of the grammar: an empty part, a key before a modifier, two keys, no key, and a
    // modifier named twice, even under two aliases as in "cmd+command+k". "cmd++" fails because
    // the plus sign is only a separator, while "f0" and "f25" lie just outside the function keys
    // f1 to f24.
    const std::string_view cases[] = {
        "cmd+plus",
        "cmd++",
        "+k",
        "k+",
        "k+cmd",
        "cmd+cmd+k",
        "cmd+command+k",
        "a+b",
        "cmd",
        "",
        " ",
        "cmd+ ",
        "ctrl+keyaa",
        "digit",
        "key1",
        "f25",
        "f0",
        "numpad1",
        "capslock",
        "Cmd+Nope ",
        "ctrl+\u00e9",
        "cmd+verylongkeynamethatisnotakey",
        "cmd+\xff",
        "CONTROL+Option+Meta+Logo+x", // meta and logo both name super
    };
    for (std::string_view text : cases) {
        const auto s = Shortcut::from_str(text);
        ASSERT_FALSE(s.ok()) << text;
        // The error carries the text as it was given, before trimming and case folding: "Cmd+Nope
        // " keeps its capitals and its trailing space.
        EXPECT_EQ(s.error(), ShortcutError::invalid_accelerator(std::string(text))) << text;
        EXPECT_EQ(s.error().message(), "invalid accelerator: " + std::string(text));
    }
}

TEST(ShortcutParse, EveryKeyUnderEveryModifierSetPrintsAndReparses) {
    int checked = 0;
    for (const auto& row : quarn::shortcuts::keys::table()) {
        // Every value of the stored byte: ctrl 1, alt 2, shift 4, super 8.
        for (std::uint8_t mods = 0; mods < 16; ++mods) {
            // from_raw takes the two stored bytes directly, so the sweep reaches each modifier set
            // without relying on the parser. With mods 9, for example, control() and command() are
            // both true.
            const Shortcut s = Shortcut::from_raw(static_cast<std::uint8_t>(row.code), mods);
            EXPECT_EQ(s.raw_mods(), mods) << s;
            EXPECT_EQ(s.mods().control(), (mods & 1) != 0) << s;
            EXPECT_EQ(s.mods().command(), (mods & 8) != 0) << s;
            const std::string text = s.to_string();
            // The key name is printed last, after whatever modifiers are set, so this holds for
            // all 16 sets.
            EXPECT_TRUE(text.ends_with(row.name)) << text;
            const auto back = Shortcut::from_str(text);
            ASSERT_TRUE(back.ok()) << text;
            EXPECT_EQ(*back, s) << text;
            ++checked;
        }
    }
    // 86 keys times 16 modifier sets is 1376 round trips. Adding a key to the table means changing
    // this number and the row count in the next test.
    EXPECT_EQ(checked, 86 * 16);
    // Printing is canonical whatever the input looked like: lower case, no spaces, modifiers in
    // the order ctrl, alt, shift, super, and "super" for each of its aliases.
    EXPECT_EQ(Shortcut::from_str("Cmd + Shift + K")->to_string(), "shift+super+k");
    EXPECT_EQ(Shortcut(Code::PageDown, CTRL | ALT | SHIFT | SUPER).to_string(),
              "ctrl+alt+shift+super+pagedown");
}

TEST(ShortcutParse, TheTableNamesEachKeyOnce) {
    const auto rows = quarn::shortcuts::keys::table();
    EXPECT_EQ(rows.size(), 86u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Looking a name up must lead back to its own row. Two rows sharing a name but not a code
        // would fail here, as one name yields a single code.
        EXPECT_EQ(quarn::shortcuts::keys::code_of(rows[i].name), rows[i].code) << rows[i].name;
        EXPECT_EQ(quarn::shortcuts::keys::name_of(rows[i].code), rows[i].name);
        // Starting at i + 1 compares each pair of rows once and never a row with itself.
        for (std::size_t j = i + 1; j < rows.size(); ++j)
            EXPECT_NE(rows[i].code, rows[j].code) << rows[i].name << " " << rows[j].name;
    }
}

TEST(ShortcutParse, RequireModifier) {
    // Function keys may stand alone, other keys need ctrl, alt or cmd. Shift by itself does not
    // count, so "shift+a" and "shift+enter" are refused while "shift+f5" passes.
    const std::pair<std::string_view, bool> cases[] = {
        {"f13", true},      {"f1", true},       {"ctrl+a", true}, {"alt+a", true},   {"cmd+a", true},
        {"shift+f5", true}, {"shift+a", false}, {"a", false},     {"escape", false}, {"shift+enter", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(Shortcut::from_str(text)->require_modifier().ok(), ok) << text;
    // The chord parses, so the error comes from require_modifier and names both the chord and the
    // modifiers that would satisfy it.
    const auto e = Shortcut::from_str("shift+a")->require_modifier();
    EXPECT_EQ(e.error().message(), "invalid accelerator: shift+a needs ⌘, ⌃ or ⌥");
}

TEST(ShortcutParse, FromPhysicalKey) {
    // Logo is folded into super, so a held Logo key gives the same chord as Command.
    const auto s = Shortcut::from_physical_key(Code::KeyK, {Modifier::Shift | Modifier::Logo});
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, Shortcut(Code::KeyK, SHIFT | SUPER));
    EXPECT_EQ(*Shortcut::from_physical_key(Code::F5, {Modifier::Command | Modifier::Alt | Modifier::Control}),
              Shortcut(Code::F5, SUPER | ALT | CTRL));
    // CapsLock is a Code but has no row in the key table, so it is refused. With no typed text to
    // quote, the error carries the code's own name, "CapsLock", in its mixed case.
    const auto caps = Shortcut::from_physical_key(Code::CapsLock, {});
    ASSERT_FALSE(caps.ok());
    EXPECT_EQ(caps.error(), ShortcutError::invalid_accelerator("CapsLock"));
    // The payload is the bare name; the prefix "invalid accelerator: " belongs to message() only.
    EXPECT_EQ(Shortcut::from_physical_key(Code::ShiftLeft, {}).error().payload(), "ShiftLeft");
}

TEST(ShortcutParse, MenuKeycaps) {
    using V = std::vector<std::string>;
    // Passing true asks for the Mac symbols. Each modifier and the key take one entry, modifiers
    // first in the order control, option, shift, command; letters are shown in upper case.
    const std::pair<std::string_view, V> cases[] = {
        {"ctrl+alt+shift+cmd+left", {"⌃", "⌥", "⇧", "⌘", "←"}},
        {"cmd+,", {"⌘", ","}},
        {"cmd+k", {"⌘", "K"}},
        {"f12", {"F12"}},
        {"shift+space", {"⇧", "Space"}},
        {"insert", {"Insert"}},
        {"cmd+7", {"⌘", "7"}},
        {"cmd+\\", {"⌘", "\\"}},
        {"pageup", {"⇞"}},
        {"enter", {"↩"}},
        {"backspace", {"⌫"}},
        {"delete", {"⌦"}},
        {"escape", {"⎋"}},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(Shortcut::from_str(text)->menu_keycaps(true), want) << text;
    // Command and Logo are two bits for one key, so holding both must give one keycap, not two.
    EXPECT_EQ(quarn::shortcuts::keys::modifier_keycaps(Modifiers{Modifier::Command | Modifier::Logo}, true),
              V{"⌘"});
    EXPECT_EQ(quarn::shortcuts::keys::modifier_keycaps(Modifiers{Modifier::Logo}, true), V{"⌘"});
    EXPECT_EQ(quarn::shortcuts::keys::modifier_keycaps(Modifiers{}, true), V{});
}

// On Linux the Command key is Ctrl and Control is Super; keys read as words, joined by "+".
TEST(ShortcutParse, LinuxLabels) {
    // The order follows the words shown, not the modifiers behind them. In the first row cmd comes
    // out first as "Ctrl" and ctrl comes out last as "Super".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ctrl+alt+shift+cmd+left", "Ctrl+Alt+Shift+Super+←"},
        {"cmd+k", "Ctrl+K"},
        {"cmd+shift+k", "Ctrl+Shift+K"},
        {"ctrl+m", "Super+M"},
        {"cmd+,", "Ctrl+,"},
        {"shift+space", "Shift+Space"},
        {"cmd+enter", "Ctrl+Return"},
        {"escape", "Esc"},
        {"pageup", "Page Up"},
        {"backspace", "Backspace"},
        {"f12", "F12"},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(Shortcut::from_str(text)->label(), want) << text;
    EXPECT_EQ(Shortcut::from_str("cmd+shift+k")->label(true), "⇧⌘K") << "run together on a Mac";
    // Without the second argument the Linux words are used, and the two bits again fold into one
    // "Ctrl".
    EXPECT_EQ(quarn::shortcuts::keys::modifier_keycaps(Modifiers{Modifier::Command | Modifier::Logo}),
              std::vector<std::string>{"Ctrl"});
}

TEST(ShortcutParse, KeyEquivalentsAndMasks) {
    using quarn::shortcuts::keys::key_equivalent;
    using quarn::shortcuts::keys::KeyEquivalent;
    struct Case {
        std::string_view text;
        KeyEquivalent want;
    };
    // The mask is the sum of one bit per modifier: shift 0x20000, ctrl 0x40000, alt 0x80000 and
    // cmd 0x100000, together 0x1e0000. Function keys run on from U+F704 for f1, so f5 is U+F708
    // and f24, 23 places on, is U+F71B.
    const Case cases[] = {
        {"cmd+k", {"k", 0x100000}},
        {"shift+f5", {"\uF708", 0x20000}},
        {"f1", {"\uF704", 0}},
        {"f24", {"\uF71B", 0}},
        {"ctrl+alt+shift+cmd+backspace", {"\x08", 0x1e0000}},
        {"enter", {"\r", 0}},
        {"space", {" ", 0}},
        {"tab", {"\t", 0}},
        {"escape", {"\x1b", 0}},
        {"delete", {"\uF728", 0}},
        {"end", {"\uF72B", 0}},
        {"home", {"\uF729", 0}},
        {"insert", {"\uF727", 0}},
        {"pagedown", {"\uF72D", 0}},
        {"pageup", {"\uF72C", 0}},
        {"down", {"\uF701", 0}},
        {"left", {"\uF702", 0}},
        {"right", {"\uF703", 0}},
        {"up", {"\uF700", 0}},
        {"alt+,", {",", 0x80000}},
        {"ctrl+7", {"7", 0x40000}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_equivalent(*Shortcut::from_str(c.text)), c.want) << c.text;
    // No shortcut gives an empty key and a zero mask.
    EXPECT_EQ(key_equivalent(std::nullopt), (KeyEquivalent{"", 0}));

    // Records the setter calls in order, so the test can check their sequence as well as their
    // values.
    struct Item : quarn::shortcuts::keys::KeyEquivalentTarget {
        std::vector<std::string> calls;
        void set_key_equivalent(std::string_view key) override { calls.push_back("key " + std::string(key)); }
        void set_key_equivalent_modifier_mask(std::uint32_t mask) override {
            calls.push_back("mask " + std::to_string(mask));
        }
    } item;
    quarn::shortcuts::keys::set_key_equivalent(item, *Shortcut::from_str("cmd+k"));
    // Clearing still makes both calls, which overwrites the key and mask left by "cmd+k". The mask
    // 1048576 below is 0x100000 in decimal.
    quarn::shortcuts::keys::set_key_equivalent(item, std::nullopt);
    EXPECT_EQ(item.calls, (std::vector<std::string>{"key k", "mask 1048576", "key ", "mask 0"}));
}

TEST(ShortcutParse, MatchesKey) {
    const Shortcut cmd_k = *Shortcut::from_str("cmd+k");
    // Both bits are set, as in an event where the platform reports Command and Logo together.
    const Modifiers cmd{Modifier::Command | Modifier::Logo};
    EXPECT_TRUE(cmd_k.matches_key(KeyEvent(Key::command(U'k'), cmd)));
    // Letter case in the event is ignored: a capital K without Shift held still matches "cmd+k".
    EXPECT_TRUE(cmd_k.matches_key(KeyEvent(Key::command(U'K'), cmd)));
    EXPECT_TRUE(cmd_k.matches_key(KeyEvent(Key::command(U'k'), {Modifier::Command}))); // logo not looked at
    EXPECT_TRUE(cmd_k.matches_key(KeyEvent(Key::text("K"), cmd)));
    // Modifiers must match exactly. An extra Shift fails here, and a missing one fails for
    // "cmd+shift+k" below.
    EXPECT_FALSE(cmd_k.matches_key(KeyEvent(Key::command(U'k'), {Modifier::Shift | Modifier::Command})));
    EXPECT_FALSE(cmd_k.matches_key(KeyEvent(Key::command(U'j'), cmd)));
    EXPECT_FALSE(cmd_k.matches_key(KeyEvent(Key::text("kk"), cmd)));
    EXPECT_FALSE(cmd_k.matches_key(KeyEvent(Key::text("k"), {})));

    const Shortcut shift_k = *Shortcut::from_str("cmd+shift+k");
    EXPECT_TRUE(shift_k.matches_key(KeyEvent(Key::command(U'k'), {Modifier::Shift | Modifier::Command})));
    EXPECT_TRUE(shift_k.matches_key(KeyEvent(Key::text("K"), {Modifier::Shift | Modifier::Command})));
    EXPECT_FALSE(shift_k.matches_key(KeyEvent(Key::command(U'k'), cmd)));

    EXPECT_TRUE(Shortcut::from_str("ctrl+1")->matches_key(KeyEvent(Key::text("1"), {Modifier::Control})));
    // Only one-character names can match.
    EXPECT_FALSE(
        Shortcut::from_str("cmd+enter")->matches_key(KeyEvent(Key::named(quarn::keys::KeyKind::Enter), cmd)));
    // The key's name is the word "comma", which is longer than one character, so the "," in the
    // event does not equal it. The same goes for "space" and " ".
    EXPECT_FALSE(Shortcut::from_str("cmd+comma")->matches_key(KeyEvent(Key::command(U','), cmd)));
    EXPECT_FALSE(Shortcut::from_str("space")->matches_key(KeyEvent(Key::text(" "), {})));
}

TEST(ShortcutErrorTest, DisplayTexts) {
    using K = ShortcutError::Kind;
    EXPECT_EQ(ShortcutError::of(K::AlreadyRegistered).message(), "shortcut is already registered");
    EXPECT_EQ(ShortcutError::of(K::Unsupported).message(),
              "global shortcuts are unsupported in this desktop session");
    EXPECT_EQ(ShortcutError::of(K::AppNotRunning).message(), "the shortcut's app is not running");
    EXPECT_EQ(ShortcutError::of(K::UnknownRegistration).message(), "unknown shortcut registration");
    EXPECT_EQ(ShortcutError::of(K::PermissionDeclined).message(), "shortcut permission was declined");
    // The backend error appends the caller's detail to a fixed prefix, while the kinds above have
    // fixed texts.
    EXPECT_EQ(ShortcutError::backend("gone").message(), "shortcut backend: gone");
}

TEST(ShortcutDeathTest, AKeyOutsideTheTableStops) {
    // from_raw and name_of expect a code that is already known to be in the table and stop the
    // process otherwise. from_physical_key is the entry that returns an error for the same
    // CapsLock.
    EXPECT_DEATH(Shortcut::from_raw(static_cast<std::uint8_t>(Code::CapsLock), 0),
                 "validated physical shortcut key");
    // The key byte alone decides: 8 is a valid modifier set, yet the call still stops.
    EXPECT_DEATH(Shortcut::from_raw(250, 8), "validated physical shortcut key");
    EXPECT_DEATH(quarn::shortcuts::keys::name_of(Code::Fn), "validated physical shortcut key");
}

} // namespace

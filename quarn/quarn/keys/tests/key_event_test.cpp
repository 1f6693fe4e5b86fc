/*
 * Checks key events as values: which chords count as line-editing control bindings, how keys
 * compare and print, and what copying and moving do to their text.
 */
#include "quarn/quarn/keys/key_event.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace quarn::keys;

KeyEvent text_event(std::string_view t, Modifiers m) { return KeyEvent(Key::text(t), m); }

// Control must be held without Alt or Command, while Shift is tolerated and the letter comes back
// in lower case, so Shift+Control with "A" gives 'a'. Unbound letters, non-ASCII characters,
// longer texts and empty text give none.
TEST(KeyEvent, ControlBindingsAreTheLineEditingLetters) {
    const Modifiers ctrl{Modifier::Control};
    struct Case {
        std::string_view text;
        Modifiers mods;
        std::optional<char> want;
    };
    const Case cases[] = {
        {"a", ctrl, 'a'},
        {"A", {Modifier::Shift | Modifier::Control}, 'a'},
        {"k", ctrl, 'k'},
        {"a", {Modifier::Alt | Modifier::Control}, std::nullopt},
        {"a", {Modifier::Command | Modifier::Control}, std::nullopt},
        {"a", {}, std::nullopt},
        {"x", ctrl, std::nullopt},
        {"é", ctrl, std::nullopt},
        {"ab", ctrl, std::nullopt},
        {"", ctrl, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_event(c.text, c.mods).control_binding(), c.want) << c.text;
    // A named key has no letter to bind, even with Control held.
    EXPECT_EQ(KeyEvent(Key::named(KeyKind::Enter), ctrl).control_binding(), std::nullopt);
}

TEST(KeyEvent, KeysCompareByKindAndPayload) {
    EXPECT_EQ(Key::text("a"), Key::text("a"));
    EXPECT_NE(Key::text("a"), Key::text("b"));
    // The same character under a different kind: a typed a must not equal the Command chord on a.
    EXPECT_NE(Key::text("a"), Key::command(U'a'));
    EXPECT_EQ(Key::function(5), Key::function(5));
    EXPECT_NE(Key::function(5), Key::function(6));
    // Press and release of one modifier key compare as different keys.
    EXPECT_NE(Key::modifier(ModifierKey::Fn, true), Key::modifier(ModifierKey::Fn, false));
    EXPECT_EQ(Key::named(KeyKind::Tab), Key::named(KeyKind::Tab));
}

TEST(KeyEvent, DebugTextNamesTheVariantAndHidesTypedText) {
    EXPECT_EQ(Key::named(KeyKind::PageDown).debug(), "PageDown");
    EXPECT_EQ(Key::command(U'é').debug(), "Command(é)");
    EXPECT_EQ(Key::function(12).debug(), "Function(12)");
    EXPECT_EQ(Key::modifier(ModifierKey::SuperRight, true).debug(),
              "Modifier { modifier: SuperRight, pressed: true }");
    // Typed characters must stay out of debug output, which shows only the kind.
    EXPECT_EQ(Key::text("hunter2").debug(), "Text(..)");
}

TEST(KeyEvent, MovingAnEventLeavesNoTextBehind) {
    KeyEvent a = text_event("secret", {});
    // Copied before the move, so it must still hold its own text afterwards.
    KeyEvent copy = a;
    KeyEvent moved = std::move(a);
    EXPECT_EQ(copy.key.text(), "secret");
    EXPECT_EQ(moved.key.text(), "secret");
    EXPECT_TRUE(a.key.text().empty()); // NOLINT(bugprone-use-after-move): the point of the test
}

} // namespace

// The shortcut table: which key events trigger which shortcuts, and the hints shown for them.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/keys/table.hpp"
#include "quarn/kit/actions/actions.hpp"

namespace {

using namespace kestrin_desktop::keys;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;

// Builds an event as typing does; the modifiers default to none, so "?" can be tried with and
// without Shift.
KeyEvent text(std::string_view t, Modifiers m = {}) { return KeyEvent(Key::text(t), m); }
KeyEvent named(KeyKind k, Modifiers m = {}) { return KeyEvent(Key::named(k), m); }
// What the platform hands over for a Command chord: the character, lowered.
KeyEvent command(char32_t c, bool shift = false) {
    return KeyEvent(Key::command(c), {(Modifier::Command | Modifier::Logo).with(Modifier::Shift, shift)});
}

// Runs each event through matches for the ids it should and should not trigger. Ids in neither set
// go unchecked, so a new shortcut that reuses a key doesn't fail here unless it is added to a set.
TEST(Shortcuts, Matching) {
    struct Case {
        const char* what;
        KeyEvent event;
        // Plain ints, so that a failure prints the id as a number; a std::uint8_t would be
        // streamed as a character.
        std::set<int> yes;
        std::set<int> no;
    };
    const Modifiers shift{Modifier::Shift};
    const Modifiers option{Modifier::Alt};
    // Most cases come in pairs that differ in one modifier, such as Space (review or cram) and
    // Shift+Space (remembered). Text and command events exercise separate branches of event_key,
    // and "fj" and the empty text its refusal to give a key.
    const Case cases[] = {
        {"Space", text(" "), {REVIEW_SPACE, DECK_CRAM}, {REVIEW_REMEMBERED}},
        {"Shift+Space", text(" ", shift), {REVIEW_REMEMBERED}, {REVIEW_SPACE, DECK_CRAM}},
        {"? with Shift", text("?", shift), {SHORTCUTS}, {}},
        {"? without Shift", text("?"), {SHORTCUTS}, {}},
        {"? with Command", command('?'), {}, {SHORTCUTS}},
        {"2 with Shift is still 2", text("2", shift), {REVIEW_REMEMBERED}, {}},
        {"N arriving as capital text with Shift", text("N", shift), {}, {DECK_NEW_CARD, NEW_CARD}},
        {"n", text("n"), {DECK_NEW_CARD}, {NEW_CARD}},
        {"Command+N", command('n'), {NEW_CARD}, {DECK_NEW_CARD}},
        {"Command+Shift+B", command('b', true), {TOGGLE_SIDEBAR}, {EDITOR_BOLD}},
        {"Command+B", command('b'), {EDITOR_BOLD}, {TOGGLE_SIDEBAR}},
        {"Command+backslash", command('\\'), {TOGGLE_SIDEBAR}, {}},
        {"Command+comma", command(','), {SETTINGS}, {}},
        {"Control+M", text("m", {Modifier::Control}), {REVIEW_MOVE}, {}},
        {"Command+M is not Control+M", command('m'), {}, {REVIEW_MOVE}},
        {"Esc", named(KeyKind::Escape), {CLOSE, REVIEW_END, DECK_CLEAR_SELECTION, EDITOR_CANCEL}, {}},
        {"Option+Esc", named(KeyKind::Escape, option), {}, {CLOSE, REVIEW_END, EDITOR_CANCEL}},
        {"Option+F", text("f", option), {}, {REVIEW_FORGOT}},
        {"Shift+Esc", named(KeyKind::Escape, shift), {}, {CLOSE}},
        {"Return", named(KeyKind::Enter), {REVIEW_NEXT_SIDE, DECK_OPEN}, {EDITOR_SAVE, EDITOR_NEW_SIDE}},
        {"Command+Return", named(KeyKind::Enter, {Modifier::Command}), {EDITOR_SAVE}, {DECK_OPEN}},
        {"Shift+Return", named(KeyKind::Enter, shift), {EDITOR_NEW_SIDE}, {DECK_OPEN}},
        {"Down", named(KeyKind::Down), {REVIEW_NEXT_SIDE, SELECT_DOWN}, {SELECT_UP}},
        {"J as text", text("J"), {REVIEW_NEXT_SIDE}, {}},
        {"Command+1", command('1'), {GRID_VIEW}, {REVIEW_FORGOT}},
        {"an input method's two characters", text("fj"), {}, {REVIEW_FORGOT, REVIEW_NEXT_SIDE}},
        {"empty text", text(""), {}, {REVIEW_SPACE}},
        {"Command+Y", command('y'), {HISTORY}, {}},
    };
    for (const auto& c : cases) {
        for (int id : c.yes)
            EXPECT_TRUE(matches(c.event, static_cast<std::uint8_t>(id))) << c.what << " should match " << id;
        for (int id : c.no)
            EXPECT_FALSE(matches(c.event, static_cast<std::uint8_t>(id)))
                << c.what << " should not match " << id;
    }
}

// Follows shortcut_label for chosen ids in both forms, then checks modifier order on bindings that
// hold more than one. TOGGLE_SIDEBAR and REVIEW_REMEMBERED have two bindings, so their cases also
// show that the first one is used.
TEST(Shortcuts, HintsShowTheFirstBindingTheLinuxWayOrAsMacGlyphs) {
    struct Case {
        int id;
        const char* linux_label;
        const char* mac_label;
    };
    const Case cases[] = {
        {TOGGLE_SIDEBAR, "Ctrl+\\", "\u2318\\"},
        {REVIEW_REMEMBERED, "Shift+Space", "\u21e7Space"},
        {REVIEW_MOVE, "Super+M", "\u2303M"},
        {EDITOR_SAVE, "Ctrl+Return", "\u2318Return"},
        {CLOSE, "Esc", "Esc"},
        {NEW_CARD, "Ctrl+N", "\u2318N"},
        {SETTINGS, "Ctrl+,", "\u2318,"},
        {GRID_VIEW, "Ctrl+1", "\u23181"},
        {SELECT_LEFT, "\u2190", "\u2190"},
        {EDITOR_NEW_SIDE, "Shift+Return", "\u21e7Return"},
        {SHORTCUTS, "?", "?"},
    };
    for (const Case& c : cases) {
        // Narrowed for the call only; the messages below print the int.
        const auto id = static_cast<std::uint8_t>(c.id);
        EXPECT_EQ(shortcut_label(id), c.linux_label) << c.id;
        EXPECT_EQ(shortcut_label(id, true), c.mac_label) << c.id;
    }
    // Several modifiers keep each form's order: Ctrl before Shift, but ⇧ before ⌘.
    const Binding all{'b', SHIFT | COMMAND | CONTROL};
    EXPECT_EQ(label_parts(all), (std::vector<std::string>{"Ctrl", "Shift", "Super", "B"}));
    EXPECT_EQ(label_parts(all, true), (std::vector<std::string>{"\u2303", "\u21e7", "\u2318", "B"}));
    // Index 1 is the second binding, which shortcut_label never shows but the shortcut dialog
    // does.
    EXPECT_EQ(binding_label(by_id(TOGGLE_SIDEBAR).bindings[1]), "Ctrl+Shift+B");
    EXPECT_EQ(binding_label(by_id(TOGGLE_SIDEBAR).bindings[1], true), "\u21e7\u2318B");
    // The last "-" is the key itself and the "+" the separator.
    EXPECT_EQ(binding_label(by_id(EDITOR_NEW_SIDE).bindings[1]), "Ctrl+-");
}

// A button's tool tip reads a chord and shows it itself: every binding's chord must come out
// as the hint the rest of the program shows, which is the key that works.
TEST(Shortcuts, ChordsShowInToolTipsAsTheirHints) {
    // Goes through every binding and not just the first, since a widget may be given any of them.
    // The toolkit parses the chord and must arrive at the Linux label, so "cmd+y" has to read
    // "Ctrl+Y".
    for (const Shortcut& s : table())
        for (const Binding& b : s.bindings)
            EXPECT_EQ(quarn_kit::actions::help_text(std::nullopt, std::nullopt, binding_chord(b)),
                      binding_label(b))
                << s.label << ": " << binding_chord(b);
    // The loop compares only what the toolkit shows; these two fix the chord text itself,
    // including that Control is "ctrl" and Command is "cmd".
    EXPECT_EQ(shortcut_chord(HISTORY), "cmd+y");
    EXPECT_EQ(shortcut_chord(REVIEW_MOVE), "ctrl+m");
}

// Every binding, pressed, is its shortcut.
TEST(Shortcuts, ABindingsEventMatchesItsShortcut) {
    // A round trip: binding_event makes the event and matches must accept it for the same id. It
    // covers what the hand-written cases can miss, such as a new binding whose event takes a form
    // that event_key reads differently.
    for (const Shortcut& s : table())
        for (const Binding& b : s.bindings)
            EXPECT_TRUE(matches(binding_event(b), s.id)) << s.label << ": " << binding_label(b);
}

// Guards what the compiler doesn't: distinct ids, and section ranges that cover the table.
TEST(Shortcuts, TheTableListsEveryIdOnceInItsSections) {
    std::set<int> ids;
    std::size_t listed = 0;
    for (const auto& section : sections()) {
        for (const auto& s : section.shortcuts) {
            ids.insert(s.id);
            // Compares addresses, not contents, so BY_ID has to lead to the same row that the
            // section shows. Had two rows one id, the earlier row would fail here, as the later
            // one overwrites its slot.
            EXPECT_EQ(&by_id(s.id), &s);
        }
        // Counts rows with repeats, while `ids` drops them. Both reaching 32 means that each id is
        // listed once and no section overlaps another.
        listed += section.shortcuts.size();
    }
    EXPECT_EQ(ids.size(), SHORTCUT_COUNT);
    EXPECT_EQ(listed, SHORTCUT_COUNT);
    // History is listed before the shortcut list itself.
    EXPECT_EQ(table()[3].id, HISTORY);
    // These two rows stand in the reverse order of their ids, so the check also shows that
    // position and id are separate things.
    EXPECT_EQ(table()[4].id, SHORTCUTS);
    // Pins the third section's start at row 15; a row added above without moving the offsets would
    // put another id first.
    EXPECT_EQ(sections()[2].title, "A deck");
    EXPECT_EQ(sections()[2].shortcuts.front().id, DECK_NEW_CARD);
}

} // namespace

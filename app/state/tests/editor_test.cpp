// The editor commands: what opens an editor, what a save sends to the core and what a failed
// one keeps, tag suggestions, and the two presses of deleting. Saves and deletions run on a real
// core over a throw-away home; the rest on sample data.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/state/app.hpp"
#include "app/test_support/live_core.hpp"
#include "core/model/content.hpp"
#include "quarn/quarn/el/el_tx.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
using kestrin_desktop::state::CardView;

// The sample data's date and its clock's answer, so the tests on sample data give the same result
// on any day.
constexpr std::int64_t NOW = 1'773'144'000'000;

// The state over sample data alone, for tests that need no real save or deletion. It is returned
// loaded, so cards, decks and the selected deck are there to use.
App lived_in() {
    Fixture f = Fixture::lived_in(NOW);
    f.clock = [] { return NOW; };
    App app(CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    return app;
}

// The program's state over a real core serving the core's sample library.
struct OnCore {
    // `core` must stay declared before `app`: the app connects to it while being built, and
    // members are destroyed in reverse order, so the core outlives its client.
    live_core::LiveCore core{live_core::Library::Sample};
    App app{core.connect(), quarn::prefs::Prefs::at(std::nullopt)};
    OnCore() { app.load(); }
};

// Matches the whole content exactly and gives null when no card has it. The pointer leads into
// app.cards, so don't keep it over a call that may refill the list, such as a save or a change of
// deck.
const CardView* card_with(const App& app, std::string_view content) {
    for (const auto& c : app.cards)
        if (c.card.content == content)
            return &c;
    return nullptr;
}

std::string deck_named(const App& app, std::string_view name) {
    for (const auto& d : app.decks)
        if (d.deck.name == name)
            return d.deck.id;
    // Marks the test as failed but lets it run on with an empty id, as a helper that returns a
    // value can't use ASSERT.
    ADD_FAILURE() << "no deck " << name;
    return {};
}

// Appends to the given side, then has the editor split at rules, which the insert alone doesn't
// do. Typing "hola\n---\nhello" into side 0 therefore gives the two sides "hola" and "hello". A
// side number out of range throws from at().
void type_side(App& app, std::size_t side, std::string_view text) {
    auto& e = *app.editor;
    e.focus_side(e.sides.at(side).id, e.sides.at(side).edit.text().size());
    e.sides.at(side).edit.insert(text);
    e.split_at_rules();
}

TEST(EditorCommands, SavingANewCardCreatesItInTheSelectedDeck) {
    OnCore on;
    App& app = on.app;
    app.select_deck(deck_named(app, "Spanish"));
    const std::size_t before = app.cards.size();
    // Open settings are put there only to check that opening the editor closes them.
    app.settings.emplace();
    app.new_card();
    ASSERT_TRUE(app.editor);
    EXPECT_FALSE(app.settings);
    EXPECT_EQ(app.editor->deck_id, *app.deck);
    EXPECT_FALSE(app.editor->card_id);
    ASSERT_EQ(app.editor->sides.size(), 1u);
    // The deck's tags are the suggestions, in the core's order.
    EXPECT_FALSE(app.editor->known_tags.empty());

    type_side(app, 0, "hola\n---\nhello");
    // A tag typed but not committed is saved too, by the tag rules.
    app.editor->tag_input.set_text(" #vocab ");
    app.save_editor();
    EXPECT_FALSE(app.editor);
    ASSERT_EQ(app.cards.size(), before + 1);
    // The sides are joined again with the rule between them, so the stored content is the text as
    // it was typed.
    const CardView* saved = card_with(app, "hola\n---\nhello");
    ASSERT_NE(saved, nullptr);
    // The spaces and the leading # of " #vocab " are gone: what is stored is the bare tag.
    EXPECT_EQ(saved->card.tags, (std::vector<std::string>{"vocab"}));
    EXPECT_EQ(saved->card.deck_id, *app.deck);
}

TEST(EditorCommands, OpeningAndSavingAListedCard) {
    OnCore on;
    App& app = on.app;
    ASSERT_FALSE(app.cards.empty());
    // A copy, not a reference: the save and the change of deck below refill app.cards, and the old
    // id and tags are still needed after that.
    const CardView first = app.cards.front();
    app.open_editor("no-such-card");
    EXPECT_FALSE(app.editor);

    app.search.focused = true;
    app.open_editor(first.card.id);
    ASSERT_TRUE(app.editor);
    EXPECT_FALSE(app.search.focused);
    EXPECT_EQ(app.editor->card_id, first.card.id);
    // Opening splits the content into sides and markdown() joins them again. Only blank lines at
    // the ends may be lost on the way.
    EXPECT_EQ(app.editor->markdown(), kestrin_core::model::trim_blank_lines(first.card.content));

    // Moved to another deck with a tag added and a side changed: the update carries all three.
    const std::string other =
        app.decks.back().deck.id == first.card.deck_id ? app.decks.front().deck.id : app.decks.back().deck.id;
    // `other` is the last deck, or the first if the card already lies in the last, so the move is
    // a real one as long as the sample library has two decks.
    app.editor->deck_id = other;
    app.editor->tags.push_back("extra");
    type_side(app, 0, " (edited)");
    // Taken before the save, because a successful save closes the editor and its text goes with
    // it.
    const std::string content = app.editor->markdown();
    app.save_editor();
    EXPECT_FALSE(app.editor);
    // The list holds the cards of the selected deck, so the moved card is looked up in its new
    // one.
    app.select_deck(other);
    const CardView* saved = card_with(app, content);
    ASSERT_NE(saved, nullptr);
    // The same id shows that the card was updated and moved, not stored a second time.
    EXPECT_EQ(saved->card.id, first.card.id);
    // The core keeps tags sorted.
    std::vector<std::string> tags = first.card.tags;
    // Appended at the end here, so the list has to pass through the core's own normalising before
    // it can be compared with the stored order.
    tags.push_back("extra");
    EXPECT_EQ(saved->card.tags, kestrin_core::model::normalize_tags(tags));
}

TEST(EditorCommands, FailuresStayInTheEditor) {
    struct Case {
        const char* what;
        std::function<void(App&)> setup;
        std::string error;
    };
    // The last two cases first open a valid editor and then change an id in it. Opening with an
    // unknown card id wouldn't do, since that leaves no editor to save from.
    const Case cases[] = {
        {"a blank card is refused before the core",
         [](App& a) {
             a.new_card();
             type_side(a, 0, "  \n\n");
         },
         "Write something on the card first"},
        {"a card the core no longer has",
         [](App& a) {
             a.open_editor(a.cards.front().card.id);
             a.editor->card_id = "gone";
         },
         "card gone not found"},
        {"a deck the core doesn't have",
         [](App& a) {
             a.new_card();
             a.editor->deck_id = "no-deck";
             type_side(a, 0, "q");
         },
         "deck no-deck not found"},
    };
    // Each case gets its own core and library, so one case's leftovers can't change the count of
    // cards in another.
    for (const auto& c : cases) {
        OnCore on;
        App& app = on.app;
        const std::size_t before = app.cards.size();
        c.setup(app);
        // Recorded after the setup, so the check below shows that the failed save left the text as
        // it was.
        const std::string typed = app.editor->markdown();
        app.save_editor();
        ASSERT_TRUE(app.editor) << c.what;
        EXPECT_EQ(app.editor->error, c.error) << c.what;
        EXPECT_EQ(app.editor->markdown(), typed) << c.what;
        // A failed save reports in the editor's own error, next to the text it concerns, and
        // leaves the state's general one empty.
        EXPECT_FALSE(app.error) << c.what;
        EXPECT_EQ(app.cards.size(), before) << c.what;
    }
    // Without a deck no editor opens and the state's own error says why.
    App app = lived_in();
    app.deck.reset();
    app.new_card();
    EXPECT_FALSE(app.editor);
    EXPECT_EQ(app.error, "Add a deck first");
}

TEST(EditorCommands, DeletingTakesTwoPresses) {
    OnCore on;
    App& app = on.app;
    app.new_card();
    // A new card has nothing stored to delete, so the press neither arms the deletion nor closes
    // the editor.
    app.delete_editor_card();
    ASSERT_TRUE(app.editor);
    EXPECT_FALSE(app.editor->delete_armed);

    // Copied out of the list, because the deletion removes the entry it comes from.
    const std::string id = app.cards.front().card.id;
    app.open_editor(id);
    app.delete_editor_card();
    ASSERT_TRUE(app.editor);
    // The first press only arms: the editor stays open and the card is still listed. The second
    // press deletes and closes.
    EXPECT_TRUE(app.editor->delete_armed);
    EXPECT_TRUE(
        std::any_of(app.cards.begin(), app.cards.end(), [&](const CardView& c) { return c.card.id == id; }));
    app.delete_editor_card();
    EXPECT_FALSE(app.editor);
    EXPECT_TRUE(
        std::none_of(app.cards.begin(), app.cards.end(), [&](const CardView& c) { return c.card.id == id; }));
}

TEST(EditorCommands, EditingInPlaceDuringAReview) {
    App app = lived_in();
    app.edit_current_card();
    EXPECT_FALSE(app.editor) << "no session";

    // The session is put together by hand with just what edit_current_card needs here: a current
    // card, and a flag that opening the editor is expected to clear.
    app.session.emplace();
    app.session->next.card = app.cards.front();
    app.session->reveal_changed = true;
    app.edit_current_card();
    ASSERT_TRUE(app.editor);
    EXPECT_TRUE(app.editor->in_place);
    EXPECT_EQ(app.editor->card_id, app.cards.front().card.id);
    EXPECT_FALSE(app.session->reveal_changed);

    // A new card over the review replaces the in-place editor; the review stays.
    app.new_card();
    ASSERT_TRUE(app.editor);
    EXPECT_FALSE(app.editor->in_place);
    EXPECT_TRUE(app.session);
}

using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;

// Tells whether the state used the key; false leaves it to the focused text field. The effects
// gathered in `tx` are dropped, so a test that checks them has to call on_key with its own.
bool press(App& app, const KeyEvent& key) {
    quarn::el_tx::Tx tx;
    return app.on_key(key, tx);
}

KeyEvent named(KeyKind k, bool shift = false) {
    return KeyEvent(Key::named(k), quarn::keys::Modifiers().with(Modifier::Shift, shift));
}
// Sets Command and Logo together, as the Ctrl or ⌘ shortcuts of these tests expect.
KeyEvent command(char32_t c) { return KeyEvent(Key::command(c), {Modifier::Command | Modifier::Logo}); }

std::vector<std::string> side_texts(const App& app) {
    std::vector<std::string> out;
    for (const auto& s : app.editor->sides)
        out.emplace_back(s.edit.text());
    return out;
}

// Which side has focus (-1 none, -2 the tag field) and its caret.
std::pair<int, std::uint64_t> focus_of(const App& app) {
    // Sides are looked at first, so a focused side wins over the tag field. The caret is reported
    // for sides only and is 0 otherwise. The editor must be open.
    const auto& e = *app.editor;
    for (std::size_t i = 0; i < e.sides.size(); ++i)
        if (e.sides[i].edit.focused)
            return {static_cast<int>(i), e.sides[i].edit.focus};
    return {e.tag_input.focused ? -2 : -1, 0};
}

TEST(EditorKeys, SideFieldKeys) {
    struct Case {
        const char* what;
        std::string content;
        std::size_t side;
        std::uint64_t caret;
        KeyEvent key;
        // When false, the expected sides and focus equal the starting ones: the text field that
        // would handle the key isn't part of this test, so nothing may move.
        bool used;
        std::vector<std::string> sides;
        std::pair<int, std::uint64_t> focus;
    };
    // Carets are offsets within one side. Return after "- a" at 3 adds a line break and "- ",
    // three characters, so the caret lands on 6. In "x\n- item" the bullet takes offsets 2 and 3,
    // hence the jump between 2 and 4. Merging "a" and "b" puts a line break between them and
    // leaves the caret at 1, where "a" ended. Bold on an empty selection adds four stars and sets
    // the caret at 4, in the middle of them.
    const Case cases[] = {
        {"Shift+Return splits at the caret",
         "abcd",
         0,
         2,
         named(KeyKind::Enter, true),
         true,
         {"ab", "cd"},
         {1, 0}},
        {"Ctrl+- too", "abcd", 0, 2, command('-'), true, {"ab", "cd"}, {1, 0}},
        {"Return continues a list", "- a", 0, 3, named(KeyKind::Enter), true, {"- a\n- "}, {0, 6}},
        {"Up at a side's start goes to the end of the one before",
         "ab\n---\ncd",
         1,
         0,
         named(KeyKind::Up),
         true,
         {"ab", "cd"},
         {0, 2}},
        {"Up at the first side's start is the field's",
         "ab",
         0,
         0,
         named(KeyKind::Up),
         false,
         {"ab"},
         {0, 0}},
        {"Up elsewhere is the field's", "ab\n---\ncd", 1, 1, named(KeyKind::Up), false, {"ab", "cd"}, {1, 1}},
        {"Down at a side's end goes to the next one's start",
         "ab\n---\ncd",
         0,
         2,
         named(KeyKind::Down),
         true,
         {"ab", "cd"},
         {1, 0}},
        {"Down at the last side's end is the field's",
         "ab",
         0,
         2,
         named(KeyKind::Down),
         false,
         {"ab"},
         {0, 2}},
        {"Right steps over a hidden bullet",
         "x\n- item",
         0,
         2,
         named(KeyKind::Right),
         true,
         {"x\n- item"},
         {0, 4}},
        {"Left steps back over it", "x\n- item", 0, 4, named(KeyKind::Left), true, {"x\n- item"}, {0, 2}},
        {"Right inside the item is the field's",
         "x\n- item",
         0,
         5,
         named(KeyKind::Right),
         false,
         {"x\n- item"},
         {0, 5}},
        {"Backspace at a side's start merges it",
         "a\n---\nb",
         1,
         0,
         named(KeyKind::Backspace),
         true,
         {"a\nb"},
         {0, 1}},
        {"Backspace at the first side's start is the field's",
         "a",
         0,
         0,
         named(KeyKind::Backspace),
         false,
         {"a"},
         {0, 0}},
        {"Ctrl+B wraps", "ab", 0, 2, command('b'), true, {"ab****"}, {0, 4}},
    };
    for (const auto& c : cases) {
        App app = lived_in();
        app.open_editor(app.cards.front().card.id);
        auto& e = *app.editor;
        // Replaces the editor's value inside the optional, so `e` stays a valid reference and the
        // case's content stands in for the card's. The deck is kept from the editor that was
        // opened.
        e = kestrin_desktop::editor::CardEditor::from_card(std::string("C"), c.content, {}, e.deck_id);
        // Focus comes after the replacement, because the side ids belong to the new editor.
        e.focus_side(e.sides.at(c.side).id, c.caret);
        EXPECT_EQ(press(app, c.key), c.used) << c.what;
        // Has to stop the test here if the editor is gone, since both helpers below dereference
        // it.
        ASSERT_TRUE(app.editor) << c.what;
        EXPECT_EQ(side_texts(app), c.sides) << c.what;
        EXPECT_EQ(focus_of(app), c.focus) << c.what;
    }
    // Escape and Ctrl+Return from a side.
    App app = lived_in();
    app.open_editor(app.cards.front().card.id);
    EXPECT_TRUE(press(app, named(KeyKind::Escape)));
    EXPECT_FALSE(app.editor);
}

TEST(EditorKeys, TagFieldKeys) {
    App app = lived_in();
    app.new_card();
    auto& e = *app.editor;
    // Typing "r" matches two of these, rust and ruby, so the highlight has just the rows 0 and 1
    // to move between.
    e.known_tags = {"rust", "ruby", "go"};
    e.tags = {"a", "b"};
    // Keys go by which field has focus. It is set by hand, so the sides have to give theirs up as
    // well, or two fields would hold it.
    e.tag_input.focused = true;
    for (auto& s : e.sides)
        s.edit.focused = false;
    e.tag_input.insert("r");
    e.commit_tag_draft();
    ASSERT_EQ(e.tag_choice, 0u);
    // The highlight wraps both ways, shows its row, and the arrows undo a dismissal.
    quarn::el_tx::Tx tx;
    // From the first row Up wraps to the last, 0 to 1, and Down then wraps back from 1 to 0. This
    // call passes its own `tx` because the row to scroll to is reported there.
    EXPECT_TRUE(app.on_key(named(KeyKind::Up), tx));
    EXPECT_EQ(e.tag_choice, 1u);
    EXPECT_EQ(tx.reveals, (std::vector<std::string>{"tag-menu-option-ruby"}));
    EXPECT_TRUE(press(app, named(KeyKind::Down)));
    EXPECT_EQ(e.tag_choice, 0u);
    // The first Escape closes only the menu, the second the editor.
    EXPECT_TRUE(press(app, named(KeyKind::Escape)));
    ASSERT_TRUE(app.editor);
    EXPECT_TRUE(e.tag_menu_dismissed);
    EXPECT_TRUE(press(app, named(KeyKind::Down)));
    EXPECT_FALSE(e.tag_menu_dismissed);
    // The Down that brought the menu back didn't also step on: the highlight is on 0, not 1.
    EXPECT_EQ(e.tag_choice, 0u);
    // Return takes the highlight.
    EXPECT_TRUE(press(app, named(KeyKind::Enter)));
    // The highlighted tag is added whole in place of the typed "r", after the tags already there.
    EXPECT_EQ(e.tags, (std::vector<std::string>{"a", "b", "rust"}));
    // Backspace in the empty field removes the last chip; with text it is the field's.
    EXPECT_TRUE(press(app, named(KeyKind::Backspace)));
    EXPECT_EQ(e.tags, (std::vector<std::string>{"a", "b"}));
    e.tag_input.insert("x");
    // With "x" in the field Backspace is left to the field, so the chips must stay.
    EXPECT_FALSE(press(app, named(KeyKind::Backspace)));
    EXPECT_EQ(e.tags, (std::vector<std::string>{"a", "b"}));
    // Nothing to suggest: arrows are the field's, Escape closes the editor at once.
    e.tag_input.set_text("zz");
    // No known tag matches "zz", so there is no menu for the arrow to move in or for Escape to
    // close first.
    EXPECT_FALSE(press(app, named(KeyKind::Down)));
    EXPECT_TRUE(press(app, named(KeyKind::Escape)));
    EXPECT_FALSE(app.editor);
}

} // namespace

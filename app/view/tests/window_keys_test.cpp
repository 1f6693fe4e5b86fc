// Keys through the window's runtime over sample data, with the program's key callback as the
// window installs it: a focused field takes the keys it types with (the search box's text, a
// card side's Return and Shift+Return), and the program's shortcuts get what the field leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/view/tests/lived_in_window.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/scroll/reveal.hpp"

namespace {

using kestrin_desktop::state::App;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;

constexpr std::int64_t NOW = 1'773'144'000'000;

// The window's runtime over the lived-in sample library, Spanish selected.
class WindowKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        rt = kestrin_desktop::view::testing::lived_in_window(NOW);
        frame();
    }
    const App& app() const { return rt->state(); }
    void frame(double dt = 1.0 / 60) { rt->frame(dt); }
    void press(Key k, Modifiers m = {}) {
        quarn::runtime::keys::key_down(rt->core(), KeyEvent(std::move(k), m));
        frame();
    }
    void type(std::string_view text) { press(Key::text(text)); }
    // Gives the keyboard focus to the element keyed `key` (inside an element keyed `inside`).
    void focus(std::string_view key, std::string_view inside = "") {
        const auto& nodes = rt->core().nodes;
        for (const auto& n : nodes) {
            if (!n.key || *n.key != key || n.path.view().find(inside) == std::string_view::npos)
                continue;
            quarn::runtime::focus::set_focus(rt->core(), std::string(n.path.view()), true);
            frame();
            return;
        }
        FAIL() << "no element keyed " << key;
    }

    // A primary click at the centre of the element keyed `key`.
    void click(std::string_view key) {
        for (const auto& n : rt->core().nodes) {
            if (!n.key || *n.key != key)
                continue;
            const float x = (n.rect.x + n.rect.right()) / 2, y = (n.rect.y + n.rect.bottom()) / 2;
            quarn::runtime::pointer::on_pointer_moved(rt->core(), true, x, y);
            quarn::runtime::pointer::on_primary_down(rt->core(), x, y);
            quarn::runtime::pointer::on_primary_up(rt->core(), x, y);
            frame();
            return;
        }
        FAIL() << "no element keyed " << key;
    }
    std::string focused_key() const {
        const auto& k = rt->core().focus.key;
        return k ? k->substr(k->rfind('/') + 1) : "none";
    }

    std::unique_ptr<quarn::runtime::Runtime<App>> rt;
};

TEST_F(WindowKeys, TheSearchBoxTypesItsTextAndLeavesTheShortcutsToTheProgram) {
    focus("search");
    ASSERT_TRUE(app().search.focused);
    // "n" and "?" would be shortcuts ("New card", the shortcut list): in the box they are text.
    type("desayuno?");
    EXPECT_EQ(app().search.text(), "desayuno?");
    EXPECT_FALSE(app().editor);
    EXPECT_FALSE(app().shortcuts_open);
    press(Key::named(KeyKind::Backspace));
    frame(0.2); // past the search's wait
    EXPECT_EQ(app().query, "desayuno");
    ASSERT_EQ(app().cards.size(), 1u);

    // A chord the box doesn't type with reaches the program.
    press(Key::command(U'2'), {Modifier::Command});
    EXPECT_EQ(app().view, kestrin_desktop::state::CardsView::List);

    // Down in the box selects the first card; Escape empties the box, a second one leaves it.
    press(Key::named(KeyKind::Down));
    EXPECT_EQ(app().selected, app().cards.front().card.id);
    press(Key::named(KeyKind::Escape));
    EXPECT_EQ(app().search.text(), "");
    EXPECT_TRUE(app().query.empty());
    EXPECT_TRUE(rt->core().focus.key);
    press(Key::named(KeyKind::Escape));
    EXPECT_FALSE(rt->core().focus.key);
    EXPECT_FALSE(app().search.focused);

    // With nothing focused, typed text is the program's: "?" opens the shortcut list.
    type("?");
    EXPECT_TRUE(app().shortcuts_open);
}

TEST_F(WindowKeys, ACardSideTakesItsOwnReturnKeysBeforePlainEditing) {
    press(Key::command(U'n'), {Modifier::Command});
    ASSERT_TRUE(app().editor);
    // The new card's first side takes the caret.
    ASSERT_TRUE(rt->core().focus.key);
    EXPECT_NE(rt->core().focus.key->find("/side-"), std::string::npos) << *rt->core().focus.key;
    // Tab stays in the editor, not the search box behind it.
    press(Key::named(KeyKind::Tab));
    ASSERT_TRUE(rt->core().focus.key);
    EXPECT_EQ(rt->core().focus.key->find("search"), std::string::npos) << *rt->core().focus.key;
    focus("input", "side-");
    type("- uno");
    press(Key::named(KeyKind::Enter)); // the list goes on
    type("dos");
    ASSERT_EQ(app().editor->sides.size(), 1u);
    EXPECT_EQ(app().editor->sides[0].edit.text(), "- uno\n- dos");
    press(Key::named(KeyKind::Enter), {Modifier::Shift}); // a new side at the caret
    ASSERT_EQ(app().editor->sides.size(), 2u);
    const std::size_t before = app().cards.size();
    press(Key::named(KeyKind::Enter), {Modifier::Command}); // save
    EXPECT_FALSE(app().editor);
    EXPECT_EQ(app().cards.size(), before + 1);
}

TEST_F(WindowKeys, TheAddDecksMenuNamesANewDeckInTheSidebarField) {
    const std::size_t decks = app().decks.size();
    for (const bool keep : {false, true}) {
        click("deck-menu-button");
        ASSERT_TRUE(app().deck_menu_open);
        press(Key::named(KeyKind::Down)); // shows the focus on "New deck"
        press(Key::named(KeyKind::Enter));
        ASSERT_TRUE(app().new_deck);
        EXPECT_EQ(focused_key(), "new-deck-field") << "the field takes the focus from the closing menu";
        type("Griego");
        EXPECT_EQ(app().new_deck->text(), "Griego");
        press(Key::named(keep ? KeyKind::Enter : KeyKind::Escape));
        EXPECT_FALSE(app().new_deck) << keep;
    }
    ASSERT_EQ(app().decks.size(), decks + 1) << "Escape made no deck, Return one";
    const auto made = std::find_if(app().decks.begin(), app().decks.end(),
                                   [](const auto& d) { return d.deck.name == "Griego"; });
    ASSERT_NE(made, app().decks.end());
    EXPECT_EQ(app().deck, made->deck.id) << "the new deck is selected";
}

// Below a deck list longer than the sidebar the new field lands out of sight; it must scroll into
// view, or the name is typed blind.
TEST_F(WindowKeys, TheNewDeckFieldScrollsIntoViewBelowALongDeckList) {
    rt->set_state([](App& a) {
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(a.core.create_deck("Deck " + std::to_string(i)));
        a.refresh();
    });
    frame();
    click("deck-menu-button");
    press(Key::named(KeyKind::Down));
    press(Key::named(KeyKind::Enter));
    ASSERT_TRUE(app().new_deck);
    for (int i = 0; i < 60; ++i) // the scroller glides
        frame();
    // Laid-out edges (left, top, right, bottom) are the content's; the scroller's offset moves them.
    const auto& core = rt->core();
    const auto field = quarn::runtime::scroll::find_element(core, "deck-adding");
    ASSERT_TRUE(field);
    const auto rows = quarn::runtime::scroll::scroll_container_of(core, *field, false, true);
    ASSERT_TRUE(rows);
    const auto scrolled = core.scroll.states.find(core.nodes[*rows].stamp);
    const double offset = scrolled == core.scroll.states.end() ? 0 : scrolled->second.y;
    const auto& box = core.nodes[*rows].rect;
    const double top = core.nodes[*field].rect.y - offset, bottom = core.nodes[*field].rect.bottom() - offset;
    EXPECT_GE(top, box.y);
    EXPECT_LE(bottom, box.bottom()) << "the field is out of sight below the sidebar's rows";
}

TEST_F(WindowKeys, TheImportItemAsksForAnExportAndImportsTheChosenFile) {
    using quarn::file_dialog::Answer;
    using quarn::file_dialog::Outcome;
    struct Case {
        const char* what;
        Answer answer;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"cancelled", {Outcome::Answered, "", {}}, std::nullopt},
        {"failed", {Outcome::Failed, "no file dialog here", {}}, "no file dialog here"},
        // The sample library refuses imports: the refusal shows that the path reached the import.
        {"chosen",
         {Outcome::Answered, "", {"/tmp/deck.mochi"}},
         "Importing isn\u2019t available on sample data"},
    };
    auto& dialogs = rt->core().records.file_dialogs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        click("deck-menu-button");
        press(Key::named(KeyKind::Down));
        press(Key::named(KeyKind::Down)); // "Import from Mochi…"
        press(Key::named(KeyKind::Enter));
        EXPECT_FALSE(app().deck_menu_open);
        ASSERT_TRUE(dialogs.pending);
        const auto* asked =
            static_cast<const quarn::file_dialog::Pending*>(dialogs.pending->description.get());
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(*asked, (quarn::file_dialog::Pending{quarn::file_dialog::Kind::Open,
                                                       "Import from Mochi",
                                                       {{"Mochi export", {"mochi"}}},
                                                       std::nullopt,
                                                       std::nullopt}));
        // The window's presenter answers and lets the dialog go.
        rt->core().actions.push(quarn::runtime::action::FileDialogResult{std::make_shared<Answer>(c.answer),
                                                                         dialogs.pending->id});
        dialogs.pending.reset();
        frame();
        EXPECT_EQ(app().error, c.error);
    }
}

TEST_F(WindowKeys, AnAnsweredCardFliesFromTheFrameAfterItsKey) {
    rt->set_state([](App& a) { a.start_review(std::nullopt); });
    frame();
    ASSERT_TRUE(app().session && app().session->current());
    const std::string answered = app().session->current()->card.id;
    const auto flying = [&] {
        return std::ranges::any_of(rt->core().nodes,
                                   [](const auto& n) { return n.key && *n.key == "flying-motion"; });
    };

    type("2"); // Remembered; the key's own frame builds the waiting copy
    ASSERT_TRUE(app().session->leaving);
    EXPECT_EQ(app().session->leaving->card.card.id, answered);
    EXPECT_TRUE(flying());
    frame();
    EXPECT_TRUE(app().session->leaving->started);
    EXPECT_TRUE(flying());
    frame(0.25); // past the flight: the copy is gone
    EXPECT_FALSE(app().session->leaving);
}

// Presses queued while the window was busy reach only the screen they were made on. The
// editor's Escape closes it, and the "n" queued behind it, pressed while the editor showed,
// opens no new card; once the cards are shown, an "n" pressed before that still doesn't, and
// one pressed after does.
TEST_F(WindowKeys, QueuedPressesReachOnlyTheScreenTheyWereMadeOn) {
    using kestrin_desktop::view::input_instant;
    auto gate = std::make_shared<kestrin_desktop::view::KeyGate>();
    rt->core().keyboard.keys.key_gate = kestrin_desktop::view::key_gate(gate);
    const auto start = std::chrono::steady_clock::now();
    const auto at = [&](int ms) { return input_instant(start + std::chrono::milliseconds(ms)); };
    const auto queue = [&](int ms, Key k) {
        const auto scope = quarn::input_time::scope(at(ms));
        quarn::runtime::keys::key_down(rt->core(), KeyEvent(std::move(k), {}));
    };
    rt->set_state([](App& a) { a.open_editor(a.cards.front().card.id); });
    frame();
    gate->presented(app(), at(100));
    ASSERT_TRUE(app().editor);

    queue(150, Key::named(KeyKind::Escape));
    queue(160, Key::text("n"));
    frame();
    EXPECT_FALSE(app().editor) << "the n after the Escape opened a new card";

    gate->presented(app(), at(300));
    queue(250, Key::text("n"));
    frame();
    EXPECT_FALSE(app().editor) << "an n pressed before the cards showed opened a new card";
    queue(350, Key::text("n"));
    frame();
    EXPECT_TRUE(app().editor && !app().editor->card_id) << "the cards as shown take their n";
}

// The guard after an answer counts from the user's key, not from the frame that handles it:
// frames on the virtual clock land keys late by different amounts, and a slow frame handles
// several at once. Each press is "2" (Remembered) at an input time, handled by a frame at a
// later runtime time.
TEST_F(WindowKeys, TheAnswerGuardCountsFromTheKeysNotFromTheFrames) {
    struct Press {
        double at, handled; // seconds: the key's time stamp, the runtime time of its frame
    };
    struct Case {
        const char* what;
        std::vector<Press> presses;
        int counted;
    };
    const Case cases[] = {
        {"0.3 s apart, frames every 0.1 s",
         {{0.001, 0.1}, {0.299, 0.3}, {0.601, 0.7}, {0.899, 0.9}, {1.201, 1.3}},
         5},
        {"0.3 s apart, all handled by one slow frame", {{0.0, 1.0}, {0.3, 1.0}, {0.6, 1.0}}, 3},
        {"a double press 0.1 s apart, a slow frame between", {{0.0, 0.05}, {0.1, 0.5}}, 1},
        {"0.2 s apart, on time", {{0.0, 0.1}, {0.2, 0.3}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt->set_state([](App& a) { a.start_review(std::nullopt); });
        frame();
        const double start = rt->core().time;
        constexpr double EPOCH = 5000; // a monotonic clock's reading at the review's start
        for (const Press& p : c.presses) {
            const double stamp = EPOCH + p.at;
            const double whole = std::floor(stamp);
            {
                const auto scope = quarn::input_time::scope(quarn::input_time::Instant{
                    static_cast<std::int64_t>(whole), static_cast<std::uint32_t>((stamp - whole) * 1e9)});
                quarn::runtime::keys::key_down(rt->core(), KeyEvent(Key::text("2"), {}));
            }
            frame(start + p.handled - rt->core().time);
        }
        ASSERT_TRUE(app().session);
        EXPECT_EQ(app().session->answered, c.counted);
        frame(1.0);
    }
}

} // namespace

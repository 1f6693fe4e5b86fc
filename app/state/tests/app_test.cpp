// The application state over sample data: first load, preferences, the deck tree, moving the
// selection, and the frame tick's deadlines on a clock the test sets; where the library changes,
// over a real core serving a throw-away home.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/app.hpp"
#include "app/test_support/live_core.hpp"
#include "core/json/json.hpp"

namespace {

using kestrin_core::protocol::CardSort;
using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
using kestrin_desktop::state::FrameRequests;
using kestrin_desktop::state::Starting;
using namespace kestrin_desktop::state;

// The one moment that both the fixtures' clock and the time-dependent sample libraries are given,
// so no expectation depends on the day the tests run.
constexpr std::int64_t NOW = 1'773'144'000'000;

// Loads an App over an in-memory fixture, with preferences that are given no file path. The clock
// is set before the fixture is moved into the handle, so the load already sees the fixed time.
App app_over(Fixture f) {
    f.clock = [] { return NOW; };
    App app(CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    return app;
}

// Fills just the id, name and parent, which is what the tree and path tests need. Without a parent
// the deck is a root.
kestrin_core::model::DeckSummary deck(std::string id, std::string name,
                                      std::optional<std::string> parent = {}) {
    kestrin_core::model::DeckSummary d;
    d.deck.id = std::move(id);
    d.deck.name = std::move(name);
    d.deck.parent_id = std::move(parent);
    return d;
}

// A first run needs exactly one deck, at least one card in it and no card that has been reviewed.
// The checks at the end break each condition in turn: more decks, one reviewed card, no cards.
TEST(AppLoad, OneDeckOfOnlyNewCardsStartsInFirstRunMode) {
    App app = app_over(Fixture::fresh());
    EXPECT_TRUE(app.first_run);
    EXPECT_EQ(app.deck, "FXD0000000000000000000001");
    EXPECT_EQ(app.cards.size(), 5u);
    EXPECT_FALSE(app.sidebar.open);
    // The sidebar jumps closed in first-run mode, without a spring.
    FrameRequests out;
    // True because the reveal changes on this frame; no wake-up is asked for, because a jump
    // leaves no spring to carry on.
    EXPECT_TRUE(app.tick(0, out));
    EXPECT_EQ(app.sidebar_reveal, 0.0f);
    EXPECT_FALSE(out.wake_after);
    // The first review's end opens it.
    app.session.emplace();
    // end_review needs a session to end, hence the empty one put in place just before.
    app.end_review();
    EXPECT_FALSE(app.first_run);
    EXPECT_TRUE(app.sidebar.open);

    // Two decks, or one deck with a reviewed card: never.
    EXPECT_FALSE(app_over(Fixture::lived_in(NOW)).first_run);
    Fixture one_reviewed = Fixture::fresh();
    // One card out of the five in the Review state is enough to rule out a first run.
    one_reviewed.cards[3].schedule.state = kestrin_core::model::State::Review;
    EXPECT_FALSE(app_over(std::move(one_reviewed)).first_run);
    Fixture empty = Fixture::fresh();
    empty.cards.clear();
    EXPECT_FALSE(app_over(std::move(empty)).first_run);
}

// Each case starts a core of its own with a new library, changes it through a second client as
// another program would, then refreshes the App and looks at whether the first run survived.
TEST(AppLoad, AFirstRunEndsWhenItsLibraryIsNoLongerANewOne) {
    using kestrin_core::client::Client;
    struct Case {
        const char* name;
        void (*change)(Client&, const App&); // made from outside, on a second connection
        // A running session protects the first run: the answered card is no longer new, yet
        // first_run must stay true until the review ends, or the sidebar would open in the middle
        // of it.
        bool reviewing;                      // a first review is under way
        bool first_run;                      // after the refresh
    };
    const Case cases[] = {
        {"its deck removed",
         [](Client& c, const App& a) {
             EXPECT_TRUE(c.call("decks.delete", kestrin_core::json::Object{{"id", a.decks[0].deck.id}}).ok());
         },
         false, false},
        {"its cards removed",
         [](Client& c, const App& a) {
             // Walks the App's own list, which was loaded before the change and isn't refreshed
             // until later, so deleting on the other connection doesn't disturb the loop.
             for (const auto& card : a.cards)
                 EXPECT_TRUE(c.delete_card(card.card.id).ok());
         },
         false, false},
        {"a second deck made",
         [](Client& c, const App&) { EXPECT_TRUE(c.create_deck("Griego", std::nullopt).ok()); }, false,
         false},
        {"a card answered in the first review",
         [](Client& c, const App& a) { EXPECT_TRUE(c.answer(a.cards[0].card.id, true, 900).ok()); }, true,
         true},
        {"nothing changed", [](Client&, const App&) {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        live_core::LiveCore core;
        App app(core.connect(), quarn::prefs::Prefs::at(std::nullopt));
        app.load();
        // Asserted before the change, since a case that expects false would otherwise pass without
        // having shown anything.
        ASSERT_TRUE(app.first_run);
        if (c.reviewing)
            app.session.emplace();
        auto outside = Client::connect(core.home.path);
        ASSERT_TRUE(outside.ok()) << outside.error().message;
        c.change(*outside, app);
        // Called directly, so the test doesn't have to wait for the core's change event to reach
        // the App.
        app.refresh();
        EXPECT_EQ(app.first_run, c.first_run);
        // Out of a first run the sidebar, its toggle and its shortcuts lead on.
        EXPECT_EQ(app.sidebar.open, !c.first_run);
    }
}

TEST(AppLoad, TheLivedInLibrarySelectsItsFirstDeck) {
    App app = app_over(Fixture::lived_in(NOW));
    EXPECT_EQ(app.decks.size(), 3u);
    EXPECT_EQ(app.deck, app.decks[0].deck.id);
    EXPECT_TRUE(app.sidebar.open);
    EXPECT_FALSE(app.error);
}

// The first half writes raw strings under the deck's key and reads them back through sort_pref;
// the second goes through the commands and checks which key each one writes.
TEST(AppPrefs, SortAndViewPerDeck) {
    struct Case {
        const char* stored;
        CardSort kind;
        bool descending;
    };
    // One trailing "-desc" is cut off and means descending; what remains must match a known order
    // exactly, capitals included, or Created is used. So "name-desc-desc" leaves "name-desc",
    // which is unknown, and gives Created descending, while "desc" has no dash, isn't a suffix and
    // stays ascending.
    const Case cases[] = {
        {"due-desc", CardSort::Due, true},           {"due", CardSort::Due, false},
        {"-desc", CardSort::Created, true},          {"desc", CardSort::Created, false},
        {"Due", CardSort::Created, false},           {"shuffled", CardSort::Created, false},
        {"name-desc-desc", CardSort::Created, true}, {"retention", CardSort::Retention, false},
    };
    App app = app_over(Fixture::lived_in(NOW));
    const std::string key = "sort." + *app.deck;
    for (const auto& c : cases) {
        // The setter returns its failure, so false here means that the value was stored.
        ASSERT_FALSE(app.prefs.set_string(key, c.stored));
        const Sort s = app.sort_pref();
        EXPECT_EQ(s.kind, c.kind) << c.stored;
        EXPECT_EQ(s.descending, c.descending) << c.stored;
    }
    // A value that isn't text reads as absent.
    ASSERT_FALSE(app.prefs.set_bool(key, true));
    EXPECT_EQ(app.sort_pref(), Sort{});

    // Commands store per deck, "all" without one; the random seed stays in memory.
    app.set_sort({CardSort::Random, true, 1234});
    EXPECT_EQ(app.prefs.get_string(key), "random-desc");
    app.set_view(CardsView::Column);
    EXPECT_EQ(app.prefs.get_string("view." + *app.deck), "column");
    // No deck means the cards of all decks together, 19 in this sample. Nothing is stored under
    // "view.all" yet, so the view falls back to the grid although the deck's own is the column.
    app.select_deck(std::nullopt);
    EXPECT_EQ(app.view, CardsView::Grid);
    EXPECT_EQ(app.cards.size(), 19u);
    app.set_view(CardsView::List);
    EXPECT_EQ(app.prefs.get_string("view.all"), "list");
    // Coming back brings up the view and the sort stored for this deck, untouched by the "all"
    // entry written in between.
    app.select_deck(app.decks[0].deck.id);
    EXPECT_EQ(app.view, CardsView::Column);
    EXPECT_EQ(app.sort.kind, CardSort::Random);
    EXPECT_TRUE(app.sort.descending);
}

TEST(AppDecks, TreeAndPathSurviveParentCycles) {
    App app = app_over(Fixture::fresh());
    // Languages holds Spanish and Greek, and Spanish holds Verbs. The two loops are each other's
    // parent, one deck is its own parent, and the orphan names a parent that isn't in the list.
    // Children are listed apart from their parents to show that the list needn't be in tree order.
    app.decks = {
        deck("a", "Languages"),       deck("d", "Loop one", "e"), deck("b", "Spanish", "a"),
        deck("e", "Loop two", "d"),   deck("c", "Verbs", "b"),    deck("f", "Orphan", "gone"),
        deck("g", "Own parent", "g"), deck("h", "Greek", "a"),
    };
    std::vector<std::pair<std::string, int>> tree;
    for (auto [d, depth] : app.deck_tree())
        tree.emplace_back(d->deck.name, depth);
    // Siblings keep their order in the list, so Spanish and its subtree come before Greek. The
    // orphan is shown as a root, while the three decks in cycles can't be reached from any root
    // and are left out.
    const std::vector<std::pair<std::string, int>> want = {
        {"Languages", 0}, {"Spanish", 1}, {"Verbs", 2}, {"Greek", 1}, {"Orphan", 0}};
    EXPECT_EQ(tree, want);

    EXPECT_EQ(app.deck_path("c"), "Languages / Spanish / Verbs");
    EXPECT_EQ(app.deck_path("f"), "Orphan");
    // An unknown id gives an empty path, not an error.
    EXPECT_EQ(app.deck_path("nope"), "");
    // A cycle stops after one name more than there are decks.
    const std::string loop = app.deck_path("d");
    // Eight decks allow nine names, which are joined by eight separators; the names themselves
    // contain no slash, so counting slashes counts the joins.
    EXPECT_EQ(std::count(loop.begin(), loop.end(), '/'), 8) << loop;
    // Nine times the 10 characters of the name and eight times the 3 of " / " make 114.
    EXPECT_EQ(app.deck_path("g").size(), 9 * std::string("Own parent").size() + 8 * 3);
}

// sample() gives access to the fixture inside the App's own core, so edits made through it are
// what the next refresh reads. They stand in for deletions made by another program.
TEST(AppDecks, RefreshFollowsDecksDeletedElsewhere) {
    App app = app_over(Fixture::lived_in(NOW));
    app.select_deck(app.decks[1].deck.id);
    Fixture& f = *app.core.sample();
    // The selected deck goes: the first deck of the tree is chosen.
    f.decks.erase(f.decks.begin() + 1);
    app.refresh();
    EXPECT_EQ(app.deck, f.decks[0].id);
    f.decks.clear();
    f.cards.clear();
    app.refresh();
    // With no deck left to fall back on, the selection becomes empty and doesn't keep the id of a
    // deck that is gone.
    EXPECT_FALSE(app.deck);
    EXPECT_TRUE(app.cards.empty());
}

TEST(AppCollection, SelectingADeckStartsItsScreenAfresh) {
    App app = app_over(Fixture::lived_in(NOW));
    app.select_deck(app.decks[1].deck.id);
    app.search.set_text("estar");
    // Query and box are set by hand and the cards reloaded, which gives the state of an applied
    // search without ticking through its delay.
    app.query = "estar";
    app.reload_cards();
    ASSERT_EQ(app.cards.size(), 1u);
    // The selection and the notice are the other two things a change of deck has to clear; both
    // are set here so that the checks below mean something.
    app.selected = app.cards[0].card.id;
    app.notice = "Imported 1 deck and 1 card from Mochi.";
    app.select_deck(app.decks[2].deck.id);
    EXPECT_EQ(app.search.text(), "");
    EXPECT_EQ(app.query, "");
    EXPECT_FALSE(app.selected);
    EXPECT_FALSE(app.notice);
    // All 4 cards of the third deck: a query left over from the previous deck would have filtered
    // them.
    EXPECT_EQ(app.cards.size(), 4u);
}

TEST(AppCollection, NewDeckFromTheSidebarField) {
    live_core::LiveCore core(live_core::Library::Sample);
    App app(core.connect(), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    ASSERT_EQ(app.decks.size(), 3u);
    // A name of nothing but spaces closes the field and creates no deck.
    app.new_deck.emplace("   ");
    app.create_deck();
    EXPECT_FALSE(app.new_deck);
    EXPECT_EQ(app.decks.size(), 3u);
    app.new_deck.emplace("  Griego ");
    app.create_deck();
    // The core lists decks by name: the new one comes first, trimmed, and is selected.
    ASSERT_EQ(app.decks.size(), 4u);
    EXPECT_EQ(app.decks[0].deck.name, "Griego");
    EXPECT_EQ(app.deck, app.decks[0].deck.id);
}

// A grid of `n` cards, `columns` wide, whose first cell is the "New card" tile.
App grid(std::size_t n, float width) {
    // Starts from the fresh fixture for its one deck and replaces the cards with n numbered ones,
    // so that card k of a case is app.cards[k - 1].
    Fixture f = Fixture::fresh();
    f.cards.clear();
    for (std::size_t i = 0; i < n; ++i)
        EXPECT_TRUE(f.create_card({f.decks[0].id, "card " + std::to_string(i + 1), {}}).ok());
    App app = app_over(std::move(f));
    // A single deck of new cards loads as a first run, in which the arrow keys aren't taken;
    // switched off so that the grid behaves as an ordinary one.
    app.first_run = false;
    app.grid_width = width;
    return app;
}

TEST(AppCollection, MovingTheSelectionThroughTheGrid) {
    struct Case {
        const char* what;
        std::size_t cards;
        // The width decides the number of columns; with 0, as before a first layout, the cases
        // below come out at three.
        float width;
        int from; // 1-based; 0 for no selection
        int dx, dy;
        int want;
    };
    // The tile takes cell 0, so card k sits in cell k. With three columns and 6 cards the rows are
    // tile-1-2, 3-4-5 and 6. Down from 4 aims at cell 7, past the end, and lands on 6; down from 3
    // of 5 stays, as no row follows; up from 2 would leave the grid and stays; right from 2 runs
    // on into the next row.
    const Case cases[] = {
        {"down from card 1 of 5", 5, 0, 1, 0, 1, 4},
        {"down from card 2 of 5", 5, 0, 2, 0, 1, 5},
        {"down from card 3 of 5 stays: its row is the last", 5, 0, 3, 0, 1, 3},
        {"down from card 4 of 6 goes to the last", 6, 0, 4, 0, 1, 6},
        {"down from card 5 of 6", 6, 0, 5, 0, 1, 6},
        {"down from card 6 of 6 stays", 6, 0, 6, 0, 1, 6},
        {"up from card 4 of 6", 6, 0, 4, 0, -1, 1},
        {"up from card 2 stays", 6, 0, 2, 0, -1, 2},
        {"right across a row end", 6, 0, 2, 1, 0, 3},
        {"left from the first stays", 6, 0, 1, -1, 0, 1},
        {"right from the last stays", 6, 0, 6, 1, 0, 6},
        {"no selection takes the first", 6, 0, 0, 0, 1, 1},
        {"700 wide: 2 columns", 6, 700, 1, 0, 1, 3},
        {"1000 wide: 4 columns", 9, 1000, 1, 0, 1, 5},
        {"3000 wide: 8 columns", 20, 3000, 1, 0, 1, 9},
        {"100 wide: 1 column", 6, 100, 1, 0, 1, 2},
    };
    for (const auto& c : cases) {
        App app = grid(c.cards, c.width);
        // 0 leaves the selection empty, which can't be written as an index because the cases count
        // from 1.
        if (c.from)
            app.selected = app.cards[c.from - 1].card.id;
        auto got = app.move_selection(c.dx, c.dy);
        ASSERT_TRUE(got) << c.what;
        EXPECT_EQ(*got, app.cards[c.want - 1].card.id) << c.what;
        // The move both returns the new id and stores it as the selection.
        EXPECT_EQ(app.selected, got) << c.what;
    }
    App empty = grid(0, 0);
    // Without cards there is nothing to select, so the result is empty even though a missing
    // selection otherwise takes the first card.
    EXPECT_FALSE(empty.move_selection(0, 1));
}

TEST(AppCollection, ListAndColumnSteps) {
    // In a list there is no tile or row to reckon with: up and left step back by one, down steps
    // forward, and both ends hold.
    App app = grid(4, 0);
    app.view = CardsView::List;
    app.selected = app.cards[0].card.id;
    EXPECT_EQ(app.move_selection(0, -1), app.cards[0].card.id);
    app.selected = app.cards[3].card.id;
    EXPECT_EQ(app.move_selection(0, 1), app.cards[3].card.id);
    EXPECT_EQ(app.move_selection(-1, 0), app.cards[2].card.id);

    // Column view without a selection: Down steps from the first card; Return focuses the
    // detail first, then opens the editor.
    app.view = CardsView::Column;
    app.selected.reset();
    EXPECT_EQ(app.move_selection(0, 1), app.cards[1].card.id);
    app.selected.reset();
    EXPECT_TRUE(app.open_selected());
    EXPECT_EQ(app.selected, app.cards[0].card.id);
    EXPECT_TRUE(app.detail_open);
    EXPECT_FALSE(app.editor);
    EXPECT_TRUE(app.open_selected());
    ASSERT_TRUE(app.editor);
    EXPECT_EQ(app.editor->card_id, app.cards[0].card.id);

    // Grid without a selection: Return does nothing.
    App g = grid(4, 0);
    EXPECT_FALSE(g.open_selected());
    // A selected id that isn't among the cards shown counts as no selection, so Return opens
    // nothing.
    g.selected = "gone";
    EXPECT_FALSE(g.open_selected());
}

// Each part hands tick a time and checks three things: whether a redraw is needed, how long the
// App wants to sleep, and the state that changed. Times only move forward, as they would in a
// running program.
TEST(AppTick, DeadlinesOnAFakeClock) {
    App app = app_over(Fixture::lived_in(NOW));
    // Set by hand, because app_over has already loaded its library and would never be seen
    // connecting.
    app.startup.phase = Starting::Phase::Connecting;

    // Connecting: the "Opening your decks…" text waits 0.4 s.
    FrameRequests out;
    // The first tick in this phase starts the wait, at 10.0. At 10.3 there is 0.1 s left, and at
    // 10.45 the 0.4 s have passed.
    EXPECT_FALSE(app.tick(10.0, out));
    ASSERT_TRUE(out.wake_after);
    EXPECT_NEAR(*out.wake_after, 0.4, 1e-9);
    // Emptied before each tick that is checked, so a wake-up asked for by an earlier frame can't
    // satisfy a later expectation.
    out = {};
    EXPECT_FALSE(app.tick(10.3, out));
    EXPECT_NEAR(*out.wake_after, 0.1, 1e-9);
    out = {};
    EXPECT_TRUE(app.tick(10.45, out));
    EXPECT_TRUE(app.opening_slow);
    out = {};
    // Once the text is shown the phase has no further deadline, so neither a redraw nor a wake-up
    // is wanted.
    EXPECT_FALSE(app.tick(11.0, out));
    EXPECT_FALSE(out.wake_after);
    app.startup.phase = Starting::Phase::Ready;

    // The search applies 0.15 s after the last edit, once.
    app.select_deck(app.decks[1].deck.id);
    app.search.set_text("desayuno");
    // Stands for a last edit at 12.0, since 12.0 + 0.15 is 12.15; set here directly because
    // set_text works on the box alone.
    app.search_due = 12.15;
    out = {};
    EXPECT_FALSE(app.tick(12.0, out));
    EXPECT_NEAR(*out.wake_after, 0.15, 1e-9);
    // The box already holds the new text, but the deck's ten cards stay until the query is
    // applied.
    EXPECT_EQ(app.cards.size(), 10u);
    out = {};
    // A tick exactly on the deadline counts as reached.
    EXPECT_TRUE(app.tick(12.15, out));
    EXPECT_TRUE(out.refresh);
    EXPECT_EQ(app.query, "desayuno");
    EXPECT_EQ(app.cards.size(), 1u);
    EXPECT_FALSE(app.search_due);

    // A leaving card starts on the first frame after its answer and goes 0.22 s later.
    app.session.emplace();
    app.session->leaving.emplace();
    app.session->leaving->answered_at = 20.0;
    out = {};
    // A frame at the very time of the answer doesn't start the card leaving; it just asks to be
    // woken at 20.22, the end of the wait. The frame at 20.1 starts it with 0.12 s to go, and the
    // one at 20.25 removes it.
    EXPECT_FALSE(app.tick(20.0, out));
    EXPECT_NEAR(*out.wake_after, 0.22, 1e-9);
    out = {};
    EXPECT_TRUE(app.tick(20.1, out));
    EXPECT_TRUE(app.session->leaving->started);
    EXPECT_NEAR(*out.wake_after, 0.12, 1e-9);
    out = {};
    EXPECT_TRUE(app.tick(20.25, out));
    EXPECT_FALSE(app.session->leaving);

    // Nothing pending: no wake-up, no redraw, until a change event arrives.
    out = {};
    EXPECT_FALSE(app.tick(30.0, out));
    EXPECT_EQ(out.wake_after, std::nullopt);
    app.changed->store(true);
    // The tick takes the flag and clears it in the same frame, so one event costs one redraw and
    // the next frame is quiet again.
    EXPECT_TRUE(app.tick(30.1, out));
    EXPECT_FALSE(app.changed->load());
    EXPECT_FALSE(app.tick(30.2, out));
}

TEST(AppTick, TheSidebarSpringSettlesAndDefersTheChangeFlag) {
    App app = app_over(Fixture::lived_in(NOW));
    // The lived-in library loads with its sidebar open, so closing it gives the spring a distance
    // to cover.
    app.sidebar.set_open(false);
    app.changed->store(true);
    double t = 1.0;
    int frames = 0;
    // Frames of a sixtieth of a second; 200 is a bound that keeps a spring that never settles from
    // hanging the test.
    for (; frames < 200; ++frames, t += 1.0 / 60.0) {
        FrameRequests out;
        ASSERT_TRUE(app.tick(t, out)) << frames;
        // The settling frame still redraws but asks for no further one, which is how the loop
        // knows that it was the last.
        if (!out.wake_after)
            break;
        // A wake-up after 0 seconds asks for the next frame straight away, as long as the spring
        // moves.
        EXPECT_EQ(*out.wake_after, 0.0);
        // A change event waits for a quiet frame.
        EXPECT_TRUE(app.changed->load());
    }
    EXPECT_EQ(app.sidebar_reveal, 0.0f);
    EXPECT_FALSE(app.sidebar_spring.active);
    // More than a handful of frames shows that the sidebar moved in steps and didn't jump, as it
    // does in a first run.
    EXPECT_GT(frames, 5);
    EXPECT_LT(frames, 60); // a 0.22 s spring settles well within a second
    FrameRequests out;
    EXPECT_TRUE(app.tick(t + 1, out)); // the quiet frame takes the change
    EXPECT_FALSE(app.changed->load());
}

TEST(AppTick, AnUpdaterAnnouncesOnceAndItsRestartEndsTheRun) {
    struct FakeUpdater : UpdaterLink {
        bool restart = false;
        std::optional<std::string> failure;
        bool waiting = false;
        std::pair<bool, std::optional<std::string>> take_restart_request() override {
            // Both values are handed over once and reset, so a request set by the test is seen by
            // a single tick.
            return {std::exchange(restart, false), std::exchange(failure, std::nullopt)};
        }
        bool update_waiting() override { return waiting; }
    };
    App app = app_over(Fixture::lived_in(NOW));
    auto updater = std::make_shared<FakeUpdater>();
    app.updater = updater;
    FrameRequests out;
    EXPECT_FALSE(app.tick(1, out));
    updater->waiting = true;
    EXPECT_TRUE(app.tick(2, out));
    EXPECT_TRUE(app.update_dialog_open);
    app.update_dialog_open = false;
    // The update is still waiting and the dialog has been closed, yet it must not open again.
    EXPECT_FALSE(app.tick(3, out)); // announced once per run
    updater->restart = true;
    updater->failure = "no room";
    // A request that comes with a failure must not end the run; the next one, without a failure,
    // does.
    EXPECT_FALSE(app.tick(4, out));
    EXPECT_FALSE(out.quit);
    updater->restart = true;
    EXPECT_TRUE(app.tick(5, out));
    EXPECT_TRUE(out.quit);
}

TEST(AppHosting, NoCoreFallsBackToFreshSampleDataAndSaysWhy) {
    // A handle that is still connecting offers no decks, which is the state the window opens in.
    App app(CoreHandle::connecting(), quarn::prefs::Prefs::at(std::nullopt));
    app.startup.phase = Starting::Phase::Connecting;
    EXPECT_TRUE(app.decks.empty());
    FrameRequests out;
    // An outcome without a core but with a message: the App goes over to the fixture and keeps the
    // message as the note that explains it.
    app.apply_hosting_outcome({std::nullopt, "file is not a database", {}}, out);
    EXPECT_EQ(app.startup.phase, Starting::Phase::Ready);
    EXPECT_EQ(app.fallback_note, "file is not a database");
    EXPECT_EQ(app.core.kind(), CoreHandle::Kind::Fixture);
    // The fallback sample is a single deck of new cards, so the first-run rules apply to it as to
    // a real new library.
    EXPECT_TRUE(app.first_run);
    EXPECT_FALSE(app.sidebar.open);
    EXPECT_TRUE(out.refresh);
}

TEST(AppHosting, ResetWithCoreKeepsTheSidebarUnlessTheNewLibraryIsNew) {
    App app = app_over(Fixture::lived_in(NOW));
    app.sidebar.set_width(300);
    app.sidebar.set_open(false);
    app.notice = "Paired phone";
    app.reset_with_core(CoreHandle::fixture(Fixture::caught_up(NOW)));
    // The sidebar was closed above and comes back open with a library that isn't new, while its
    // width of 300 carries over. The notice belonged to the old core and goes.
    EXPECT_TRUE(app.sidebar.open);
    EXPECT_EQ(app.sidebar.width, 300);
    EXPECT_FALSE(app.notice);
    EXPECT_EQ(app.decks.size(), 3u);
    app.reset_with_core(CoreHandle::fixture(Fixture::fresh()));
    EXPECT_TRUE(app.first_run);
    EXPECT_FALSE(app.sidebar.open);
    // A new library gets the default width again, not the 300 that survived the first reset.
    EXPECT_EQ(app.sidebar.width, 232);
}

TEST(AppImport, Reports) {
    using kestrin_core::protocol::Imported;
    // Builds a result from counts alone; the decks can stay empty entries because the report uses
    // their number.
    const auto imported = [](std::size_t decks, std::uint64_t cards, std::uint64_t skipped,
                             std::uint64_t files) {
        Imported i;
        i.decks.resize(decks);
        i.cards = cards;
        i.skipped = skipped;
        i.attachments = files;
        return i;
    };
    // The sentences about skipped cards and attachments appear only for counts above zero, and
    // each noun follows its own count: 1 deck but 0 decks, 1 file but 2 files.
    EXPECT_EQ(import_report(imported(2, 35, 3, 0)),
              "Imported 2 decks and 35 cards from Mochi. 3 cards in the trash or empty stayed behind.");
    EXPECT_EQ(import_report(imported(1, 1, 0, 1)),
              "Imported 1 deck and 1 card from Mochi. Images and audio aren\u2019t imported yet (1 file).");
    EXPECT_EQ(
        import_report(imported(0, 0, 1, 2)),
        "Imported 0 decks and 0 cards from Mochi. 1 card in the trash or empty stayed behind. Images and "
        "audio aren\u2019t imported yet (2 files).");
    // Sample data refuses and says so.
    App app = app_over(Fixture::lived_in(NOW));
    // The path needn't exist, since sample data turns the import down whatever the file holds.
    app.import_mochi("/tmp/x.mochi");
    EXPECT_EQ(app.error, "Importing isn\u2019t available on sample data");
    EXPECT_FALSE(app.notice);
}

} // namespace

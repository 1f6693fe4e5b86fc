// The cards screen's element trees over the lived-in sample: the grid's rows and cells at set
// widths, the tiles' text styles, footers and fades, the tools row's narrow sort button, the
// toolbar's Review button, the pages for a first run, a missing deck, an empty deck and a
// fruitless search, and the Column view's left column and detail.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/view/cards/cards.hpp"
#include "quarn/quarn/testing/elements/find.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
using kestrin_desktop::view::app_kit;
using kestrin_desktop::view::El;
using kestrin_desktop::view::Kit;
namespace cards = kestrin_desktop::view::cards;
namespace state = kestrin_desktop::state;
using kestrin_core::model::CardView;

// Due times in these tests are written relative to this fixed instant, in milliseconds, so texts
// such as "3 DAYS" don't depend on when the tests run.
constexpr std::int64_t NOW = 1'773'144'000'000;
constexpr std::int64_t DAY = 86'400'000;

// Returns a newly loaded app on each call, so a test can trim its cards or set its fields without
// touching another case. The deck is found by name and selected by id; a name that matches no deck
// leaves the selection as load() made it.
App lived_in(std::string_view deck) {
    Fixture f = Fixture::lived_in(NOW);
    // The sample is built around NOW and its clock must read the same instant, or due cards would
    // drift as real time passes. This has to come before the fixture is moved into the handle.
    f.clock = [] { return NOW; };
    App app(CoreHandle::fixture(std::move(f)), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    for (const auto& d : app.decks)
        if (d.deck.name == deck)
            app.select_deck(d.deck.id);
    return app;
}

// Builds a virtual list's rows into its children, all the way down, as the runtime would
// build the rows in view.
void materialize(El& e) {
    // The rows are appended before the loop below runs, so that loop also reaches virtual lists
    // nested inside them. The row source isn't cleared: a second call on the same tree would
    // append the rows again.
    if (const auto rows = e.cold().virtual_rows_) {
        for (std::size_t i = 0; i < rows->count; ++i)
            e.children_.push_back(rows->build(i));
    }
    for (El& c : e.children_)
        materialize(c);
}

using quarn::testing::elements::find;

// A child without a key is listed as "?", so it breaks a comparison instead of going unnoticed.
std::vector<std::string> child_keys(const El& e) {
    std::vector<std::string> out;
    for (const El& c : e.children_)
        out.push_back(c.key_.value_or("?"));
    return out;
}

// Every text below `e`, in order, joined by "|".
std::string texts(const El& e) {
    std::string out;
    // An element's own text comes before its children's. The bar is added once `out` holds
    // something, so an empty text at the start leaves no mark. It is a std::function because the
    // walk calls itself through the captured name.
    std::function<void(const El&)> walk = [&](const El& n) {
        if (n.text)
            out += (out.empty() ? "" : "|") + std::string(n.text->content.view());
        for (const El& c : n.children_)
            walk(c);
    };
    walk(e);
    return out;
}

bool has_icon(const El& e, std::string_view name) {
    if (e.visuals && e.visuals->icon && e.visuals->icon->name == name)
        return true;
    for (const El& c : e.children_)
        if (has_icon(c, name))
            return true;
    return false;
}

// Looks at the element itself only; a handler on one of its children doesn't count.
bool clickable(const El& e) { return e.handlers && e.handlers->on_click; }

// Drops the toolbar and overlays and builds the virtual rows, which `find` could not reach among
// the children otherwise. Tests of the toolbar or the menus call cards_screen themselves.
El screen(const App& app, const Kit& kit) {
    El content = cards::cards_screen(app, kit).content;
    materialize(content);
    return content;
}

// Row keys read grid-COLUMNS-ROW. The new-card tile takes cell 0, so card N sits in cell N + 1:
// with three columns, row 1 holds cells 3 to 5, which are cards 2 to 4.
TEST(CardsView, GridRowsHoldTheNewCardTileThenTheCardsThenEmptyCells) {
    struct Case {
        const char* deck;
        std::size_t keep; // cards kept of the deck's list
        // The width of the card area, from which the column count follows: 800 gives three, 1000
        // four, 200 one and 2300 eight. A width of 0 gives three columns as well.
        float width;
        const char* row;
        std::vector<std::string> cells; // "cN" stands for the tile of card N
    };
    // Empty cells are numbered by column, not counted from the last card. Six Spanish cards and
    // the new-card tile make seven cells, so row 2 starts with c5 in column 0 and goes on with
    // empty-1 and empty-2.
    const Case cases[] = {
        {"Kestrin basics", 5, 0, "grid-3-0", {"new-card-tile", "c0", "c1"}},
        {"Kestrin basics", 5, 0, "grid-3-1", {"c2", "c3", "c4"}},
        {"Spanish", 6, 0, "grid-3-2", {"c5", "empty-1", "empty-2"}},
        {"Rust", 4, 0, "grid-3-1", {"c2", "c3", "empty-2"}},
        {"Spanish", 10, 800, "grid-3-2", {"c5", "c6", "c7"}},
        {"Spanish", 10, 1000, "grid-4-0", {"new-card-tile", "c0", "c1", "c2"}},
        {"Spanish", 10, 200, "grid-1-1", {"c0"}},
        {"Spanish",
         10,
         2300,
         "grid-8-1",
         {"c7", "c8", "c9", "empty-3", "empty-4", "empty-5", "empty-6", "empty-7"}},
    };
    const Kit kit = app_kit(false);
    for (const auto& c : cases) {
        App app = lived_in(c.deck);
        // Without enough cards the resize below would pad the list with blank ones instead of
        // trimming it, and the case would test something else.
        ASSERT_GE(app.cards.size(), c.keep) << c.deck;
        app.cards.resize(c.keep);
        app.grid_width = c.width;
        const El content = screen(app, kit);
        const El* r = find(content, c.row);
        ASSERT_NE(r, nullptr) << c.deck << " " << c.row;
        std::vector<std::string> want;
        // Turns "cN" into the key of the tile, which carries the card's id from the sample. The
        // length limit allows c0 to c99; the other cell names start with another letter and are
        // compared as they stand.
        for (const auto& cell : c.cells)
            want.push_back(cell[0] == 'c' && cell.size() <= 3
                               ? "tile-" +
                                     app.cards.at(static_cast<std::size_t>(std::stoi(cell.substr(1)))).card.id
                               : cell);
        EXPECT_EQ(child_keys(*r), want) << c.deck << " " << c.row;
    }
}

TEST(CardsView, FrontStylesFollowThePreviewLength) {
    struct Case {
        std::string front;
        float size, weight;
    };
    // The steps lie after 24 and after 60 characters, and both sides of each are tried. The last
    // front has 24 characters but 36 bytes in UTF-8, so counting bytes would wrongly give it size
    // 20.
    const Case cases[] = {
        {std::string(24, 'a'), 28, 500},
        {"**" + std::string(24, 'a') + "**", 28, 500}, // markup isn't counted
        {std::string(25, 'a'), 20, 400},
        {std::string(60, 'a'), 20, 400},
        {std::string(61, 'a'), 17, 400},
        {std::string(12, 'a') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
         28, 500}, // characters, not bytes
    };
    const Kit kit = app_kit(false);
    for (const auto& c : cases) {
        const auto style = cards::front_text_style(kit, c.front);
        EXPECT_EQ(style.size, c.size) << c.front;
        EXPECT_EQ(style.weight, c.weight) << c.front;
    }
}

TEST(CardsView, FrontHeightEstimate) {
    quarn::text::Font f;
    f.size = 20;
    f.line_height = 25;
    struct Case {
        std::string text;
        float width, height;
    };
    // At size 20, a width of 200 holds 20 characters, so one is taken as half the size wide. 41
    // characters then need three lines: 3 × 25 = 75. Any run of blank lines counts as one gap: 2 ×
    // 25 + 15 = 65. At width 10 the minimum of 8 applies, and ten characters take two lines.
    const Case cases[] = {
        {"a", 200, 25}, // 20 characters a line
        {std::string(41, 'a'), 200, 75},
        {"a\n\nb", 200, 25 * 2 + 25 * 0.6f}, // a paragraph gap is 0.6 lines
        {"a\nb", 200, 50},                   // a line break is no gap
        {"a\n\n\n\n   \n\nb", 200, 25 * 2 + 25 * 0.6f},
        {"", 200, 0},
        {"abcdefghij", 10, 50}, // at least 8 characters a line
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(cards::front_height_estimate(c.text, f, c.width), c.height) << c.text;
    // A font with no line height set falls back to its size: 1.25 × 20 = 25.
    f.line_height = 0;
    EXPECT_FLOAT_EQ(cards::front_height_estimate("a", f, 200), 25); // 1.25 × size
}

TEST(CardsView, FootersShowHiddenSidesAndWhen) {
    const Kit kit = app_kit(false);
    // Fills in just what the footer cases vary: the number of sides, the state and the due time.
    auto card = [](int sides, kestrin_srs::State s, std::int64_t due) {
        CardView c;
        c.card.id = "c";
        c.sides.assign(static_cast<std::size_t>(sides), "x");
        c.schedule.state = s;
        c.schedule.due = due;
        return c;
    };
    using S = kestrin_srs::State;
    struct Case {
        const char* what;
        CardView card;
        // Whether the footer tells how many sides the cell leaves out.
        bool hidden;
        std::string text;
        bool accent;
    };
    // The front is visible, so three sides read "2 SIDES" and a single side gives no count. A new
    // card says "NEW" without the accent although its due time of 0 is long past, and a card due
    // exactly at NOW is already due.
    const Case cases[] = {
        {"one side, new", card(1, S::New, 0), true, "NEW", false},
        {"two sides on a tile", card(2, S::Review, NOW + 3 * DAY), true, "1 SIDE|3 DAYS", false},
        {"three sides on a tile", card(3, S::Review, NOW + 3 * DAY), true, "2 SIDES|3 DAYS", false},
        {"a compact row shows no sides", card(3, S::Review, NOW + 3 * DAY), false, "3 DAYS", false},
        {"due now", card(1, S::Learning, NOW), true, "DUE", true},
        {"overdue", card(1, S::Review, NOW - DAY), true, "DUE", true},
    };
    for (const auto& c : cases) {
        const El footer = cards::card_footer(c.card, kit, c.hidden, NOW);
        EXPECT_EQ(texts(footer), c.text) << c.what;
        const El* when = find(footer, "when");
        ASSERT_NE(when, nullptr) << c.what;
        EXPECT_EQ(when->text->color == kit.palette.text_accent, c.accent) << c.what;
    }
}

TEST(CardsView, TilesFadeLongFrontsAndRingTheSelection) {
    const Kit kit = app_kit(false);
    CardView c;
    c.card.id = "c";
    c.sides = {std::string(300, 'a')};
    // Of the two flags before NOW, the first decides whether the tile has an outline and the
    // second its colour: accent when true, the strong border when false. With the first one false,
    // the second has no effect.
    const El long_tile = cards::card_tile(c, false, kit, 240, true, true, NOW);
    ASSERT_NE(find(long_tile, "face"), nullptr);
    EXPECT_TRUE(find(long_tile, "face")->visuals && find(long_tile, "face")->visuals->fade_edges);
    EXPECT_EQ(long_tile.visuals->outline->color, kit.palette.text_accent);
    EXPECT_TRUE(clickable(long_tile));

    c.sides = {"hola"};
    const El short_tile = cards::card_tile(c, false, kit, 240, true, false, NOW);
    const El* face = find(short_tile, "face");
    // Not faded, yet clipped: a front taller than the estimate stays above the foot.
    ASSERT_TRUE(face->visuals && face->visuals->fade_edges);
    EXPECT_EQ(*face->visuals->fade_edges, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(short_tile.visuals->outline->color, kit.palette.border_strong);
    EXPECT_FALSE(cards::card_tile(c, false, kit, 240, false, true, NOW).visuals->outline);
}

// Counts the element itself and its built children. Virtual rows that were not built are left out,
// so the number stands for the work done to make the tree.
std::size_t node_count(const El& e) {
    std::size_t n = 1;
    for (const El& c : e.children_)
        n += node_count(c);
    return n;
}

// A tile and a compact row render as much of a huge front as they can show, however long it is,
// and fade it out.
TEST(CardsView, CellsOfAHugeFrontBuildOnlyItsStart) {
    const Kit kit = app_kit(false);
    // Three ways for a front to be huge: very many short blocks, one paragraph of nearly 2 MiB,
    // and a list nested 100000 levels deep. A limit on blocks alone would not hold for the
    // paragraph, nor a limit on text for the nesting.
    std::string items, words, deep;
    for (int i = 0; i < 290000; ++i)
        items += "- item\n";
    while (words.size() < (2u << 20) - 100)
        words += "word ";
    for (int i = 0; i < 100000; ++i)
        deep += "- ";
    // The closing "x" matters: a line of nothing but dashes and spaces is a horizontal rule in
    // Markdown, not a nested list.
    const std::string fronts[] = {items, words, deep + "x"};
    for (const std::string& front : fronts) {
        CardView c;
        c.card.id = "c";
        c.sides = {front, "back"};
        for (const bool large : {false, true}) {
            const El tile = cards::card_tile(c, large, kit, 700, false, false, NOW);
            EXPECT_LT(node_count(tile), 1000u) << front.substr(0, 20);
            const El* face = find(tile, "face");
            ASSERT_TRUE(face && face->visuals && face->visuals->fade_edges);
            EXPECT_EQ((*face->visuals->fade_edges)[3], 28) << front.substr(0, 20);
            // The label is bounded too, as it would otherwise carry the whole front even where the
            // tile draws only its start.
            EXPECT_LT(tile.cold().label_->size(), 20000u);
        }
        const El row = cards::card_row(c, kit, false, false, NOW);
        EXPECT_LT(texts(row).size(), 2000u) << front.substr(0, 20);
    }
}

TEST(CardsView, ToolbarReviewCountsTheCardsShown) {
    const Kit kit = app_kit(false);
    App app = lived_in("Spanish");
    auto review = [&](const App& a) {
        // The toolbar is moved out of the screen because building consumes it. It is dereferenced
        // unchecked, which holds here since the screen has a toolbar with cards and without.
        El bar = std::move(*cards::cards_screen(a, kit).toolbar).build(kit);
        const El* r = find(bar, "review");
        EXPECT_NE(r, nullptr);
        return r ? std::make_pair(texts(*r), clickable(*r)) : std::make_pair(std::string(), false);
    };
    EXPECT_EQ(review(app), std::make_pair(std::string("Review|10"), true));
    app.cards.clear();
    EXPECT_EQ(review(app), std::make_pair(std::string("Review|0"), false));
}

TEST(CardsView, SortButtonNarrowsBelow660Points) {
    const Kit kit = app_kit(false);
    struct Case {
        float width;
        state::CardsView view;
        bool icon;
    };
    // 660 itself is already wide, and a width of 0 counts as wide too. The Column view keeps the
    // full button at any of these widths.
    const Case cases[] = {{600, state::CardsView::Grid, true},
                          {659, state::CardsView::List, true},
                          {660, state::CardsView::Grid, false},
                          {0, state::CardsView::Grid, false},
                          {600, state::CardsView::Column, false}};
    for (const auto& c : cases) {
        App app = lived_in("Spanish");
        app.grid_width = c.width;
        app.view = c.view;
        const El content = screen(app, kit);
        const El* button = find(content, "sort-button");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(has_icon(*button, "kestrin-sort"), c.icon) << c.width;
        EXPECT_EQ(texts(*button).find("Created") != std::string::npos, !c.icon) << c.width;
        // The tip stays the same in both forms, so the narrow button, which shows no text, still
        // tells the order.
        EXPECT_EQ(button->cold().tooltip_, "Sort by date created") << c.width << " " << c.view;
    }
}

TEST(CardsView, OpenMenusListTheViewsAndTheOrders) {
    const Kit kit = app_kit(false);
    App app = lived_in("Spanish");
    EXPECT_TRUE(cards::cards_screen(app, kit).overlays.empty());
    app.view_menu_open = app.sort_menu_open = true;
    app.view = state::CardsView::List;
    const auto s = cards::cards_screen(app, kit);
    std::vector<std::string> keys;
    for (const El& o : s.overlays)
        keys.push_back(o.key_.value_or("?"));
    // Each menu comes right after its scrim, so the menu lies above it; the checks below rely on
    // this order when they take overlays 1 and 3.
    EXPECT_EQ(keys, (std::vector<std::string>{"view-scrim", "view-menu", "sort-scrim", "sort-menu"}));
    EXPECT_EQ(texts(s.overlays[1]), "Grid view|Ctrl+1|List view|Ctrl+2|Column view|Ctrl+3");
    EXPECT_EQ(texts(s.overlays[3]),
              "Sort by|Date created|Last updated|Alphanumeric|Due date|Last reviewed|Last "
              "interval|Retention rate|Random");
}

TEST(CardsView, PagesForFirstRunMissingDeckEmptyDeckAndNoMatch) {
    const Kit kit = app_kit(false);
    struct Case {
        const char* what;
        std::function<void(App&)> setup;
        const char* page;
        std::string text; // the page's texts, joined
        // The texts of the toolbar, or nullopt where the page must come without one.
        std::optional<std::string> toolbar;
    };
    const Case cases[] = {
        {"first run", [](App& a) { a.first_run = true; }, "first-run",
         "Front|la biblioteca|Spanish|10 cards that show you how Kestrin works. Reveal each answer, then say "
         "how "
         "well you knew it.|Start review|↩",
         std::nullopt},
        {"first run on a deck of one card: the noun and the verb agree",
         [](App& a) {
             // Only the deck's own count changes while the card list keeps its ten cards, so "1
             // card" shows that the sentence is taken from the deck.
             a.first_run = true;
             for (auto& d : a.decks)
                 if (a.deck == d.deck.id)
                     d.cards = 1;
         },
         "first-run",
         "Front|la biblioteca|Spanish|1 card that shows you how Kestrin works. Reveal each answer, then say "
         "how "
         "well you knew it.|Start review|↩",
         std::nullopt},
        {"first run without its deck",
         [](App& a) {
             // The id matches no deck, so there is no name or count to read and the page falls
             // back to "Kestrin basics" and 0.
             a.first_run = true;
             a.deck = "gone";
             a.cards.clear();
         },
         "first-run",
         "Front|Kestrin basics|0 cards that show you how Kestrin works. Reveal each answer, then say how "
         "well you "
         "knew it.|Start review|↩",
         std::nullopt},
        {"a deck that isn't listed", [](App& a) { a.deck = "gone"; }, "no-decks",
         "No decks yet|Make a deck, or bring yours over from Mochi.|New deck|Import from Mochi…", "Decks"},
        {"an empty deck", [](App& a) { a.cards.clear(); }, "empty",
         "No cards in Spanish yet|Write in Markdown. A line with only --- starts the next side.|Add card|N",
         "Spanish|Review|0"},
        {"a search that finds nothing",
         [](App& a) {
             // An empty card list gives this page rather than "empty" because the search has text.
             // The title quotes the query without its surrounding spaces.
             a.search.set_text("  spanish ");
             a.cards.clear();
         },
         "no-results", "No cards match \u201cspanish\u201d|Clear search|Esc", "Spanish|Review|0"},
    };
    for (const auto& c : cases) {
        App app = lived_in("Spanish");
        c.setup(app);
        auto s = cards::cards_screen(app, kit);
        const El* page = find(s.content, c.page);
        ASSERT_NE(page, nullptr) << c.what;
        EXPECT_EQ(texts(*page), c.text) << c.what;
        // Compares presence first, so that a toolbar missing or appearing unexpectedly fails even
        // though the text check below is then skipped.
        EXPECT_EQ(s.toolbar.has_value(), c.toolbar.has_value()) << c.what;
        if (s.toolbar && c.toolbar) {
            EXPECT_EQ(texts(std::move(*s.toolbar).build(kit)), *c.toolbar) << c.what;
        }
    }
}

TEST(CardsView, ColumnLeftWidthFollowsTheCardArea) {
    const Kit kit = app_kit(false);
    // The expected widths fit a third of the area held between 232 and 340: 900 gives 300, 600
    // would give 200 and is raised, 1200 would give 400 and is cut. A width of 0 gets the minimum.
    for (auto [area, left] :
         {std::pair{600.0f, 232.0f}, {900.0f, 300.0f}, {1200.0f, 340.0f}, {0.0f, 232.0f}}) {
        App app = lived_in("Spanish");
        app.view = state::CardsView::Column;
        app.grid_width = area;
        const El content = screen(app, kit);
        const El* l = find(content, "column-left");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->style.size.width.value, left) << area;
    }
}

TEST(CardsView, ColumnDetail) {
    const Kit kit = app_kit(false);
    App app = lived_in("Spanish");
    app.view = state::CardsView::Column;
    // A copy, so its id stays usable after the list in the app is changed and finally cleared.
    CardView three = app.cards.at(1);
    ASSERT_EQ(three.sides.size(), 3u);

    // Nothing selected: the first card is ringed in the list and detailed.
    {
        const El content = screen(app, kit);
        EXPECT_NE(find(content, "detail-" + app.cards[0].card.id), nullptr);
        EXPECT_TRUE(find(content, "compact-" + app.cards[0].card.id)->visuals->outline);
    }
    app.selected = three.card.id;
    app.detail_open = true;
    {
        const El content = screen(app, kit);
        const El* d = find(content, "detail-" + three.card.id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->visuals->outline->color, kit.palette.text_accent);
        // The front has no rule; each later side adds a rule and a box with its own number.
        EXPECT_EQ(child_keys(*find(*d, "sides")),
                  (std::vector<std::string>{"front", "rule-1", "side-box-1", "rule-2", "side-box-2"}));
        ASSERT_NE(find(*d, "history"), nullptr);
        ASSERT_NE(find(*d, "edit"), nullptr);
        // The chords the tips name are the ones that work here.
        EXPECT_EQ(find(*d, "history")->cold().tooltip_, "Card history  Ctrl+Y");
        EXPECT_EQ(find(*d, "edit")->cold().tooltip_, "Edit card  Return");
    }

    struct Meta {
        const char* what;
        kestrin_srs::State state;
        std::uint32_t reps, lapses;
        std::int64_t due;
        std::string text;
    };
    using S = kestrin_srs::State;
    // The due text is an element of its own, hence the bar after the last dot. Lapses are left out
    // at 0, a card never reviewed has a single text, and one overdue by a millisecond reads "DUE
    // NOW".
    const Meta metas[] = {
        {"new", S::New, 0, 0, 0, "NEW, NOT REVIEWED YET"},
        {"one review", S::Review, 1, 0, NOW + 3 * DAY, "\u2713 1 REVIEW \u00b7 |DUE IN 3 DAYS"},
        {"reviews and lapses", S::Review, 4, 2, NOW - 1, "\u2713 4 REVIEWS \u00b7 2 LAPSES \u00b7 |DUE NOW"},
    };
    for (const auto& m : metas) {
        // Card 1 is the one selected above, so its line is the one the detail shows.
        app.cards[1].schedule.state = m.state;
        app.cards[1].schedule.reps = m.reps;
        app.cards[1].schedule.lapses = m.lapses;
        app.cards[1].schedule.due = m.due;
        const El content = screen(app, kit);
        const El* line = find(content, "meta-line");
        ASSERT_NE(line, nullptr) << m.what;
        EXPECT_EQ(texts(*line), m.text) << m.what;
    }

    // The selection still names a card that is no longer listed; the detail must then be the empty
    // one instead of holding on to it.
    app.search.set_text("zzz");
    app.cards.clear();
    const El content = screen(app, kit);
    EXPECT_EQ(child_keys(*find(content, "column-left")),
              (std::vector<std::string>{"column-search", "no-results"}));
    EXPECT_NE(find(content, "detail-none"), nullptr);
}

// A huge card's detail comes in pieces, the rows of a virtual list, of which the view builds none
// itself: the first piece beside the buttons, the later ones of the front beside their unseen
// room, and every later side's pieces after its rule.
TEST(CardsView, AHugeCardsDetailComesInPieces) {
    const Kit kit = app_kit(false);
    App app = lived_in("Spanish");
    app.view = state::CardsView::Column;
    std::string items;
    for (int i = 0; i < 290000; ++i)
        items += "- item\n";
    CardView& huge = app.cards.at(0);
    huge.sides = {"# Huge\n\n" + items, items};
    // Calls the view directly because screen() would build every row, and the point here is that
    // the view builds none.
    const El view = cards::column_view(app, kit, El(), std::nullopt);
    const El* sides = find(view, "sides");
    ASSERT_NE(sides, nullptr);
    const auto rows = sides->cold().virtual_rows_;
    ASSERT_TRUE(rows);
    EXPECT_TRUE(sides->children_.empty());
    // Both sides together hold 580000 items, so fewer than 10000 rows means more than 58 items a
    // row on average, while more than 1000 rows keeps each piece small.
    EXPECT_GT(rows->count, 1000u);
    EXPECT_LT(rows->count, 10000u);

    const El first = rows->build(0);
    ASSERT_NE(find(first, "front"), nullptr);
    EXPECT_EQ(texts(*find(first, "side-0")), "Huge");
    EXPECT_NE(find(first, "edit"), nullptr);
    const El second = rows->build(1);
    ASSERT_NE(find(second, "front-1"), nullptr);
    EXPECT_NE(find(second, "actions-room"), nullptr);
    EXPECT_EQ(find(second, "edit"), nullptr) << "the room beside a later piece has nothing to press";
    EXPECT_LT(node_count(second), 2000u);

    std::size_t rule = 0;
    // Goes through the keys alone, without building the rows passed over. If the key isn't found,
    // `rule` ends at the count and the assertion below stops the test.
    while (rule < rows->count && rows->key(rule) != "rule-1")
        ++rule;
    ASSERT_LT(rule + 1, rows->count);
    EXPECT_NE(find(rows->build(rule + 1), "side-box-1"), nullptr);
}

TEST(CardsView, DetailHeadingsStandAboveItsBodyText) {
    // The detail's body is 22 points: each heading level must stay larger, the deeper smaller.
    const Kit kit = app_kit(false);
    App app = lived_in("Spanish");
    app.view = state::CardsView::Column;
    app.selected = app.cards.at(0).card.id;
    app.cards[0].sides = {"# One\n\n## Two\n\n### Three\n\nbody"};
    const El content = screen(app, kit);
    const El* side = find(content, "side-0");
    ASSERT_NE(side, nullptr);
    std::vector<std::pair<std::string, float>> sizes;
    std::function<void(const El&)> walk = [&](const El& n) {
        if (n.text)
            sizes.emplace_back(std::string(n.text->content.view()), n.text->style.size);
        for (const El& c : n.children_)
            walk(c);
    };
    walk(*side);
    // Three headings and the body, in document order; the loop below compares each with the next,
    // so its last step sets the third level against the body's 22 points.
    ASSERT_EQ(sizes.size(), 4u);
    EXPECT_EQ(sizes[3], (std::pair<std::string, float>{"body", 22.0f}));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_GT(sizes[i].second, sizes[i + 1].second) << sizes[i].first << " over " << sizes[i + 1].first;
}

} // namespace

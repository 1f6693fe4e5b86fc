// The cards screen's behaviour through app-probe on the lived-in sample's Spanish deck (ten
// cards, created order): the search deadline, the search box's keys, the menus' hold on the
// keys, the order picks, the selection with the rows it reveals, and the stored view and sort.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/test_support/probe_run.hpp"
#include "base/json/write.hpp"

namespace {

using base::json::Value;
using base::test_support::TempDir;
using probe_run::run_probe;
using probe_run::text;

// The first command of most runs: it loads the sample at a fixed time, so due dates and order come
// out the same on every run.
const std::string START = R"({"fixture":"lived-in","now":1773144000000})";

// The id of the Spanish deck's card `i` in created order, as JSON.
std::string card(int i) {
    // The deck's cards are numbered from 8, so card(2) is FXC followed by 10 padded to 22 digits.
    // That is 25 characters, 27 with the quotes, and fits the 32 of the buffer with its end mark.
    char id[32];
    std::snprintf(id, sizeof id, "\"FXC%022d\"", 8 + i);
    return id;
}

// The reveals of one row, as JSON: `revealed("list-", 2)` for card 2's list row.
std::string revealed(const char* prefix, int i) {
    // card(i) begins with a quote, which substr(1) drops so that the prefix can go inside the
    // string; its closing quote is kept.
    return "[\"" + std::string(prefix) + card(i).substr(1) + "]";
}

// A missing member gives a text that no JSON value can produce, so it can't be mistaken for a
// member that is null.
std::string json(const Value* v) {
    if (!v)
        return "<absent>";
    std::string out;
    base::json::Writer w(out);
    w.value(*v);
    return out;
}

struct Expect {
    std::size_t step; // index into the case's commands
    const char* member;
    // Compared as text with the written member, so strings need their own quotes and numbers the
    // form the writer gives them.
    std::string value; // as JSON
};

struct Case {
    const char* what;
    std::vector<std::string> commands;
    std::vector<Expect> expect;
};

// Runs every case after choosing the Spanish deck at frame time 0.
void run_cases(const std::vector<Case>& cases) {
    // Every case gets its own directory and its own probe run, so no selection, search or
    // preference leaks from one case into the next.
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> lines = {START, R"({"select_deck":"Spanish"})", R"({"tick":0})"};
        lines.insert(lines.end(), c.commands.begin(), c.commands.end());
        const auto states = run_probe(dir, lines);
        // One state comes back per command line. Asserted, because a short answer would make the
        // lookups below fail without saying why.
        ASSERT_EQ(states.size(), lines.size()) << c.what;
        // Three lines come before a case's own commands, so the state after command 0 is
        // states[3]. A step is checked right after its command has run.
        for (const auto& e : c.expect)
            EXPECT_EQ(json(states.at(3 + e.step).find(e.member)), e.value)
                << c.what << ", step " << e.step << " (" << c.commands.at(e.step) << "), " << e.member;
    }
}

// Typing sets the deadline from the time of the last frame. The first edit, at time 0, is due at
// 0.15; the second, after the tick at 0.1, moves that to 0.25, so the tick at 0.24 applies nothing
// and the one at 0.26 does.
TEST(CardsScreenState, SearchBox) {
    // With the box focused, printing keys such as N and ? are text and not shortcuts, while the
    // arrows and the view keys keep their meaning. Return and Escape both cancel the pending
    // deadline, the first by applying the text now and the second by emptying the box.
    run_cases({
        {"the search applies once, 0.15 s after the last edit",
         {R"({"type":"d"})", R"({"tick":0.1})", R"({"type":"desayuno"})", R"({"tick":0.24})",
          R"({"tick":0.26})"},
         {{0, "search_due", "0.15"},
          {0, "wake", "0.15"},
          {1, "query", R"("")"},
          {2, "search_due", "0.25"},
          {3, "query", R"("")"},
          {4, "query", R"("desayuno")"},
          {4, "cards", "[" + card(1) + "]"},
          {4, "search_due", "null"}}},
        {"Return applies the text at once, selects the first card and opens it",
         {R"({"key":"/"})", R"({"type":"desayuno"})", R"({"key":"return"})"},
         {{0, "search_focused", "true"},
          {1, "query", R"("")"},
          {2, "key_used", "true"},
          {2, "query", R"("desayuno")"},
          {2, "search_due", "null"},
          {2, "selected", card(1)},
          {2, "reveals", R"(["grid-3-0"])"},
          {2, "screen", R"("editor")"},
          {2, "editor_card", card(1)}}},
        {"Return with nothing found opens nothing and is not used",
         {R"({"key":"/"})", R"({"type":"zzz"})", R"({"key":"return"})"},
         {{2, "key_used", "false"},
          {2, "cards", "[]"},
          {2, "selected", "null"},
          {2, "screen", R"("cards")"}}},
        {"Escape empties the box and reloads; a second Escape leaves it",
         {R"({"key":"/"})", R"({"type":"zzz"})", R"({"tick":0.2})", R"({"key":"esc"})", R"({"key":"esc"})",
          R"({"key":"esc"})"},
         {{2, "cards", "[]"},
          {3, "key_used", "true"},
          {3, "search", R"("")"},
          {3, "query", R"("")"},
          {3, "search_focused", "true"},
          {4, "key_used", "true"},
          {4, "search_focused", "false"},
          {5, "key_used", "false"}}},
        {"Escape before the deadline drops the pending search",
         {R"({"key":"/"})", R"({"type":"zzz"})", R"({"key":"esc"})", R"({"tick":0.3})"},
         {{2, "search_due", "null"}, {3, "query", R"("")"}}},
        {"typed keys edit the box and start the wait; the arrows move the selection",
         {R"({"key":"/"})", R"({"key":"n"})", R"({"key":"?"})", R"({"key":"backspace"})", R"({"key":"down"})",
          R"({"key":"down"})", R"({"key":"cmd+2"})", R"({"tick":1})"},
         {{1, "key_used", "true"},
          {1, "search", R"("n")"},
          {1, "search_due", "0.15"},
          {1, "wake", "0.15"},
          {1, "screen", R"("cards")"},
          {2, "search", R"("n?")"},
          {2, "shortcuts_open", "false"},
          {3, "search", R"("n")"},
          {4, "selected", card(0)},
          {5, "selected", card(3)},
          {5, "reveals", R"(["grid-3-1"])"},
          {6, "view", R"("list")"},
          {6, "search_focused", "true"},
          {7, "query", R"("n")"}}},
    });
}

// While a menu is open, letters, slash, arrows and Space are reported as not used and change
// nothing behind it. Escape closes the menu, and so does choosing a view from the view menu.
TEST(CardsScreenState, MenusHoldEveryKeyButTheViewKeys) {
    run_cases({
        {"sort menu open",
         {R"({"set":{"sort_menu_open":true}})", R"({"key":"n"})", R"({"key":"/"})", R"({"key":"down"})",
          R"({"key":"space"})", R"({"key":"cmd+3"})", R"({"key":"esc"})"},
         {{1, "key_used", "false"},
          {2, "search_focused", "false"},
          {3, "selected", "null"},
          {4, "key_used", "false"},
          {5, "key_used", "true"},
          {5, "view", R"("column")"},
          {6, "key_used", "true"},
          {6, "sort_menu_open", "false"}}},
        {"view menu open: choosing a view closes it",
         {R"({"set":{"view_menu_open":true}})", R"({"key":"right"})", R"({"key":"cmd+2"})"},
         {{1, "key_used", "false"}, {2, "view", R"("list")"}, {2, "view_menu_open", "false"}}},
    });
}

// Picking a new order sets its own starting direction, descending for updated and reviewed,
// ascending for created and due. Picking the current one again leaves a direction the user has
// turned. In the second case the first of ten cards becomes the last: with the tile before it, it
// sits in cell 10, and 10 / 3 gives row 3.
TEST(CardsScreenState, SortPicks) {
    run_cases({
        {"each order starts in its own direction; the current one keeps its",
         {R"({"pick_sort":"updated"})", R"({"pick_sort":"updated"})", R"({"toggle_sort_direction":true})",
          R"({"pick_sort":"updated"})", R"({"pick_sort":"created"})", R"({"pick_sort":"reviewed"})",
          R"({"pick_sort":"due"})"},
         {{0, "sort", R"("updated-desc")"},
          {0, "sort_pref", R"("updated-desc")"},
          {1, "sort", R"("updated-desc")"},
          {2, "sort", R"("updated")"},
          {3, "sort", R"("updated")"},
          {4, "sort", R"("created")"},
          {5, "sort", R"("reviewed-desc")"},
          {6, "sort", R"("due")"},
          {6, "seed", "0"}}},
        {"a change of order closes the menu and follows the selected card to its new row",
         {R"({"key":"down"})", R"({"set":{"sort_menu_open":true}})", R"({"toggle_sort_direction":true})"},
         {{2, "sort", R"("created-desc")"},
          {2, "sort_menu_open", "false"},
          {2, "selected", card(0)},
          {2, "reveals", R"(["grid-3-3"])"}}},
    });
}

// Random has no direction to turn, so the toggle draws a new seed just as picking it again does,
// and "-desc" must not appear.
TEST(CardsScreenState, RandomReshufflesWithoutTurningAround) {
    TempDir dir;
    auto states = run_probe(dir, {START, R"({"select_deck":"Spanish"})", R"({"pick_sort":"random"})",
                                  R"({"toggle_sort_direction":true})", R"({"pick_sort":"random"})"});
    ASSERT_EQ(states.size(), 5u);
    std::vector<std::int64_t> seeds;
    // The first two states belong to the start and the choice of deck; the three after them each
    // follow a shuffle.
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(text(states[i], "sort"), "random");
        seeds.push_back(*states[i].find("seed")->as_i64());
    }
    // A seed of 0 is what the other orders show, so a shuffle has to give something else.
    EXPECT_NE(seeds[0], 0);
    EXPECT_NE(seeds[1], seeds[0]);
    EXPECT_NE(seeds[2], seeds[1]);
    // The seed isn't part of the stored preference; a later start can shuffle anew.
    EXPECT_EQ(text(states[4], "sort_pref"), "random");
}

// A grid reveal names the columns and the row. Card i, counted from 0, sits in cell i + 1 after
// the tile, so its row is (i + 1) / columns: card 6 of three columns is in row 2, card 4 of four
// columns in row 1. From card 7 in cell 8, Down aims at cell 11, past the last, and takes card 9
// in cell 10.
TEST(CardsScreenState, SelectionKeysAndTheRowsTheyReveal) {
    // Lists and columns reveal rows by card id instead, which is why a switch of view has to
    // reveal the selected card again under its new key. In the column view the first card stands
    // in while nothing is selected, so the first Down reaches card 1, whereas in the list and the
    // grid it takes card 0.
    run_cases({
        {"grid of 3 columns at 800 points: whole rows down, the shorter last row",
         {R"({"grid_width":800})", R"({"key":"down"})", R"({"key":"down"})", R"({"key":"down"})",
          R"({"key":"right"})", R"({"key":"down"})", R"({"key":"down"})", R"({"key":"left"})"},
         {{1, "selected", card(0)},
          {1, "reveals", R"(["grid-3-0"])"},
          {2, "selected", card(3)},
          {2, "reveals", R"(["grid-3-1"])"},
          {3, "selected", card(6)},
          {3, "reveals", R"(["grid-3-2"])"},
          {4, "selected", card(7)},
          {4, "reveals", R"(["grid-3-2"])"},
          {5, "selected", card(9)},
          {5, "reveals", R"(["grid-3-3"])"},
          {6, "selected", card(9)},
          {7, "selected", card(8)}}},
        {"four columns at 1,000 points",
         {R"({"grid_width":1000})", R"({"key":"down"})", R"({"key":"down"})"},
         {{2, "selected", card(4)}, {2, "reveals", R"(["grid-4-1"])"}}},
        {"list: clamped at both ends, rows keyed by card",
         {R"({"switch_view":"list"})", R"({"key":"up"})", R"({"key":"up"})", R"({"key":"right"})"},
         {{0, "reveals", "[]"},
          {1, "selected", card(0)},
          {1, "reveals", revealed("list-", 0)},
          {2, "selected", card(0)},
          {3, "selected", card(1)}}},
        {"column: the first card stands in; Return opens the detail, then the editor",
         {R"({"switch_view":"column"})", R"({"key":"down"})", R"({"key":"return"})", R"({"key":"return"})"},
         {{0, "reveals", revealed("column-", 0)},
          {1, "selected", card(1)},
          {2, "detail_open", "true"},
          {2, "screen", R"("cards")"},
          {3, "editor_card", card(1)}}},
        {"column: Escape leaves the detail, then the selection",
         {R"({"switch_view":"column"})", R"({"key":"return"})", R"({"key":"esc"})", R"({"key":"esc"})",
          R"({"key":"esc"})"},
         {{1, "selected", card(0)},
          {1, "detail_open", "true"},
          {2, "detail_open", "false"},
          {2, "selected", card(0)},
          {3, "selected", "null"},
          {4, "key_used", "false"}}},
        {"switching the view keeps the selected card in view",
         {R"({"key":"down"})", R"({"key":"down"})", R"({"switch_view":"list"})", R"({"key":"cmd+1"})"},
         {{2, "reveals", revealed("list-", 3)}, {3, "reveals", R"(["grid-3-1"])"}}},
        {"N opens a new card",
         {R"({"key":"n"})"},
         {{0, "screen", R"("editor")"}, {0, "editor_card", "null"}}},
        {"Space crams the cards shown; so does Return with nothing selected",
         {R"({"key":"space"})", R"({"end_review":true})", R"({"key":"return"})"},
         {{0, "key_used", "true"},
          {0, "screen", R"("review")"},
          {2, "key_used", "true"},
          {2, "screen", R"("review")"}}},
        {"no cards shown: Space and Return are not used",
         {R"({"type":"zzz"})", R"({"tick":1})", R"({"key":"space"})", R"({"key":"return"})",
          R"({"key":"down"})"},
         {{2, "key_used", "false"}, {3, "key_used", "false"}, {4, "selected", "null"}}},
    });
}

// Several scenes in one run: a fixture command starts again from a fresh state, so Space and
// Return are each tried on an untouched first run.
TEST(CardsScreenState, FirstRunTakesOnlySpaceAndReturn) {
    TempDir dir;
    // The last scene forces first_run on a deck of the lived-in sample, because a real first run
    // has new cards and could never show the case of nothing to review.
    auto states = run_probe(dir, {R"({"fixture":"fresh"})", R"({"key":"n"})", R"({"key":"down"})",
                                  R"({"key":"space"})", R"({"fixture":"fresh"})", R"({"key":"return"})",
                                  START, R"({"select_deck":"Kestrin basics"})",
                                  R"({"set":{"first_run":true}})", R"({"key":"space"})"});
    // The states are read by command number below, so adding a command in the middle shifts every
    // index after it.
    ASSERT_EQ(states.size(), 10u);
    EXPECT_EQ(states[0].find("first_run")->as_bool(), true);
    EXPECT_EQ(states[1].find("key_used")->as_bool(), false);
    EXPECT_EQ(states[2].find("key_used")->as_bool(), false);
    EXPECT_EQ(text(states[2], "selected"), "<none>");
    EXPECT_EQ(states[3].find("key_used")->as_bool(), true);
    EXPECT_EQ(text(states[3], "screen"), "review");
    EXPECT_EQ(text(states[5], "screen"), "review");
    // A first-run deck with nothing due and nothing new has nothing to review.
    EXPECT_EQ(states[9].find("key_used")->as_bool(), false);
}

// Two probe runs share one preferences file: the first stores the choices, the second has to find
// them there.
TEST(CardsScreenState, ViewAndSortAreStoredPerDeck) {
    TempDir dir;
    const std::string prefs = (dir.path / "prefs.json").string();
    // The raw string is broken off so that the path can be put in as the value of "prefs".
    const std::string start = R"({"fixture":"lived-in","now":1773144000000,"prefs":")" + prefs + R"("})";
    auto first = run_probe(dir, {start, R"({"select_deck":"Spanish"})", R"({"switch_view":"column"})",
                                 R"({"pick_sort":"due"})", R"({"select_deck":"Rust"})"});
    ASSERT_EQ(first.size(), 5u);
    // Nothing was stored for Rust, so it shows the defaults and not what was just chosen for
    // Spanish.
    EXPECT_EQ(text(first[4], "view"), "grid");
    EXPECT_EQ(text(first[4], "sort"), "created");

    std::ifstream in(prefs);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The deck's id as the probe reports it, because the keys in the file are built from the id
    // and not from the name.
    const std::string deck = text(first[1], "deck");
    // Matched as text, including the space after the colon, so this also depends on how the file
    // is laid out.
    EXPECT_NE(saved.find("\"view." + deck + "\": \"column\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"sort." + deck + "\": \"due\""), std::string::npos) << saved;

    // A new run that is told neither view nor order, so what it shows for Spanish must come from
    // the file.
    auto again = run_probe(dir, {start, R"({"select_deck":"Spanish"})"});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(text(again[1], "view"), "column");
    EXPECT_EQ(text(again[1], "sort"), "due");
}

} // namespace

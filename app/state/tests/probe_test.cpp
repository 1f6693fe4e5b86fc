// app-probe end to end: JSON commands in, one state per line out, on sample data and on a
// real core hosted in a temporary home.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/test_support/probe_run.hpp"
#include "base/json/read.hpp"
#include "base/test_support/files.hpp"
#include "base/test_support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using base::test_support::TempDir;
using probe_run::run_probe;
using probe_run::text;

std::string deck_name(const Value& state, const std::string& id) {
    for (const auto& d : *state.find("decks")->as_array())
        if (text(d, "id") == id)
            return text(d, "name");
    return "<none>";
}

TEST(AppProbe, ImportsAnArchiveIntoARealCoreAndSelectsItsDeck) {
    TempDir dir;
    const std::string archive = std::string(KESTRIN_APP_FIXTURES) + "/french_with_verbs.mochi";
    // Each command yields one state, so states[i] answers the i-th line. Paths are pasted into the
    // JSON unescaped, so they must hold no quotes or backslashes. The last path names a file never
    // created in the new temporary directory, which makes that import fail.
    auto states = run_probe(dir, {
                                     R"({"home":")" + (dir.path / "home").string() + R"("})",
                                     R"({"import":")" + archive + R"("})",
                                     R"({"import":")" + (dir.path / "missing.mochi").string() + R"("})",
                                 });
    // Asserted rather than expected, because the indexing below would run past the end if a state
    // were lacking.
    ASSERT_EQ(states.size(), 3u);
    // A new home holds only the help deck: first-run mode.
    EXPECT_EQ(states[0].find("decks")->as_array()->size(), 1u);
    EXPECT_EQ(states[0].find("first_run")->as_bool(), true);

    const Value& imported = states[1];
    // "deck" holds an id, so it goes through deck_name, while "deck_path" already holds names.
    EXPECT_EQ(deck_name(imported, text(imported, "deck")), "French");
    EXPECT_EQ(text(imported, "deck_path"), "French");
    EXPECT_EQ(imported.find("cards")->as_array()->size(), 3u); // the deck and its sub-deck
    // The wording is matched whole: the 2 decks are French and its sub-deck, and the card left
    // behind is not among the 3 imported.
    EXPECT_EQ(text(imported, "notice"),
              "Imported 2 decks and 3 cards from Mochi. 1 card in the trash or empty "
              "stayed behind. Images and audio aren\u2019t imported yet (1 file).");
    EXPECT_TRUE(imported.find("error")->is_null());
    // The sub-deck sits under its parent in the tree.
    const auto& decks = *imported.find("decks")->as_array();
    // Name and depth are kept as a pair so that one search checks both: a "Verbs" at depth 0 would
    // not match {"Verbs", 1}.
    std::vector<std::pair<std::string, std::int64_t>> tree;
    for (const auto& d : decks)
        tree.emplace_back(text(d, "name"), *d.find("depth")->as_i64());
    EXPECT_NE(std::find(tree.begin(), tree.end(), std::pair<std::string, std::int64_t>{"Verbs", 1}),
              tree.end());

    // A failed import keeps the screen and says why.
    EXPECT_EQ(text(states[2], "deck"), text(imported, "deck"));
    EXPECT_NE(text(states[2], "error"), "<none>");
}

TEST(AppProbe, ABrokenExportSaysWhatIsWrongAndWhere) {
    // An export whose data.json was cut short: the core's reader names the entry, what it
    // met and where, and the window shows that whole, as the tool prints it.
    TempDir dir;
    const std::string archive = std::string(KESTRIN_APP_FIXTURES) + "/cut_short.mochi";
    auto states = run_probe(dir, {
                                     R"({"home":")" + (dir.path / "home").string() + R"("})",
                                     R"({"import":")" + archive + R"("})",
                                 });
    ASSERT_EQ(states.size(), 2u);
    // The column depends on where the fixture is cut, so changing cut_short.mochi means changing
    // this text too.
    EXPECT_EQ(text(states[1], "error"),
              "data.json isn't JSON: EOF while parsing a string at line 1 column 113");
    // The one deck is the help deck that a new home starts with.
    EXPECT_EQ(states[1].find("decks")->as_array()->size(), 1u) << "nothing imported";
}

TEST(AppProbe, ADamagedLibraryIsLeftAloneAndTheFreshSampleSaysWhy) {
    // The damage is inside the file, where nothing that opening reads would meet it.
    TempDir dir;
    const fs::path home = dir.path / "home";
    // The command goes through a shell: the single quotes keep paths with spaces whole, but a path
    // holding a single quote would break it.
    const std::string make = std::string("'") + KESTRIN_MAKE_LIBRARY + "' '" + home.string() +
                             "' --cards 100 --decks 5 --damage page";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // Read after the generator has finished and before the probe opens the home, so the last check
    // compares the bytes on both sides of that opening alone.
    const std::string before = base::test_support::read_file(home / "kestrin.db");
    auto states = run_probe(dir, {R"({"home":")" + home.string() + R"("})"});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(
        text(states[0], "fallback_note"),
        (home / "kestrin.db").string() +
            " is damaged (database disk image is malformed). Kestrin left it untouched: to start afresh "
            "beside it, rename it (for example to kestrin-damaged.db) and open Kestrin again.");
    EXPECT_EQ(states[0].find("first_run")->as_bool(), true);
    EXPECT_EQ(states[0].find("sidebar_open")->as_bool(), false);
    EXPECT_EQ(text(states[0], "deck"), "FXD0000000000000000000001");
    EXPECT_EQ(base::test_support::read_file(home / "kestrin.db"), before);
}

TEST(AppProbe, AGeneratedLibraryShowsItsTreeAndAtMostFiveHundredCards) {
    TempDir dir;
    const fs::path home = dir.path / "home";
    // 1200 cards over 20 decks makes 60 a deck, the figure the card counts below rest on.
    const std::string make = std::string("'") + KESTRIN_MAKE_LIBRARY + "' '" + home.string() +
                             "' --cards 1200 --decks 20 --now 1773144000000";
    ASSERT_EQ(std::system(make.c_str()), 0);
    auto states = run_probe(dir, {R"({"home":")" + home.string() + R"("})", R"({"select_deck":"Deck 11"})"});
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].find("decks")->as_array()->size(), 21u); // with the help deck
    EXPECT_EQ(text(states[0], "deck_path"), "Deck 0");
    // 600 cards at 60 a deck means ten decks counted together, Deck 0 included; the list stops at
    // 500 of them.
    EXPECT_EQ(states[0].find("cards")->as_array()->size(), 500u); // 600 below Deck 0
    EXPECT_EQ(states[0].find("first_run")->as_bool(), false);
    EXPECT_EQ(text(states[1], "deck_path"), "Deck 10 / Deck 11");
    // One deck's share, 1200 / 20 = 60, is under the limit and so is shown whole.
    EXPECT_EQ(states[1].find("cards")->as_array()->size(), 60u);
}

TEST(AppProbe, DrivesSampleData) {
    TempDir dir;
    // The fixed "now" keeps the sample data's dates independent of the day the test runs. The
    // unknown command comes last and still yields a state, hence six states for six lines.
    auto states = run_probe(dir, {
                                     R"({"fixture":"lived-in","now":1773144000000})",
                                     R"({"select_deck":"Spanish"})",
                                     R"({"move_selection":[0,1]})",
                                     R"({"move_selection":[0,1]})",
                                     R"({"set_sort":"due-desc"})",
                                     R"({"bogus":1})",
                                 });
    ASSERT_EQ(states.size(), 6u);
    EXPECT_EQ(text(states[1], "deck_path"), "Spanish");
    EXPECT_EQ(text(states[2], "selected"), "FXC0000000000000000000008");
    // The same move again goes from ...08 to ...11: one row down in three columns advances three
    // cards.
    EXPECT_EQ(text(states[3], "selected"), "FXC0000000000000000000011"); // three columns on
    EXPECT_EQ(text(states[4], "sort"), "due-desc");
    EXPECT_EQ(text(states[5], "probe_error"), "no command named bogus");
}

} // namespace

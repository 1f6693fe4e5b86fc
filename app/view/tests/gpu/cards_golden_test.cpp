// The cards screen drawn headless on the GPU by app-probe and compared with reviewed pictures,
// within 2/255 on 99.9 % of pixels: the Spanish deck as a grid, a list and a column with the
// detail focused, a search that finds nothing, an empty deck, and the first-run page of a new
// library.
// QUARN_UPDATE_GOLDENS=1 rewrites them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/view/tests/gpu/probe_golden.hpp"

namespace cards_golden {

const std::string START = R"({"fixture":"lived-in","now":1773144000000})";
const std::string SPANISH = R"({"select_deck":"Spanish"})";

using kestrin_desktop::view::testing::expect_golden;

TEST(CardsGolden, Grid) { expect_golden("cards_grid", {START, SPANISH}); }

TEST(CardsGolden, List) { expect_golden("cards_list", {START, SPANISH, R"({"key":"cmd+2"})"}); }

TEST(CardsGolden, ColumnWithTheDetailFocused) {
    expect_golden("cards_column",
                  {START, SPANISH, R"({"key":"cmd+3"})", R"({"key":"down"})", R"({"key":"return"})"});
}

TEST(CardsGolden, NoResults) { expect_golden("cards_no_results", {START, SPANISH, R"({"search":"zzz"})"}); }

TEST(CardsGolden, EmptyDeck) {
    expect_golden("cards_empty_deck", {START, R"({"new_deck":"Griego"})", R"({"select_deck":"Griego"})"});
}

// Fronts taller than their tiles, newest first: a heading, a table, a quote and lists; six
// short paragraphs; a list nested 100,000 levels deep. Each face cuts its front off above the
// foot (rule, "+ 1 SIDE", "NEW"), bullets included, and the cards after them still show.
std::vector<std::string> tall_fronts(std::string view) {
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "- ";
    const auto add = [](const std::string& content) {
        std::string escaped;
        for (char c : content)
            escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        return R"({"add_card":")" + escaped + R"("})";
    };
    return {START,
            SPANISH,
            add(deep + "x"),
            add("one\n\ntwo\n\nthree\n\nfour\n\nfive\n\nsix\n---\nback"),
            add("# Heading\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |\n\n> a quote\n\n- one\n- "
                "two\n\n1. first\n2. second\n---\nback"),
            R"({"set_sort":"created-desc"})",
            R"({"set_view":")" + view + R"("})"};
}

TEST(CardsGolden, TallFrontsKeepTheirFeetInTheGrid) { expect_golden("cards_tall_grid", tall_fronts("grid")); }

TEST(CardsGolden, TallFrontsKeepTheirFeetInTheList) { expect_golden("cards_tall_list", tall_fronts("list")); }

// The detail's History and Edit buttons sit at the top-right corner of a tall front.
TEST(CardsGolden, TheDetailsActionsTopATallFront) {
    expect_golden("cards_tall_column", tall_fronts("column"));
}

// The detail of a card of 20,000 list items, shown in pieces: its heading and first paragraph
// beside the buttons, and the list after them wrapping at the paragraph's width.
TEST(CardsGolden, AHugeCardsDetailStartsBesideItsButtons) {
    std::string items;
    for (int i = 0; i < 20000; ++i)
        items += "- item " + std::to_string(i) +
                 (i % 50 == 0 ? " with a few words to wrap around the width of the detail pane\\n" : "\\n");
    expect_golden(
        "cards_huge_column",
        {START, SPANISH,
         R"({"add_card":"# A huge card\n\nIts first paragraph runs beside the buttons, and is long )"
         R"(enough to wrap at least once or twice in the detail.\n\n)" +
             items + R"(---\nback"})",
         R"({"set_sort":"created-desc"})", R"({"set_view":"column"})"});
}

TEST(CardsGolden, FirstRun) { expect_golden("cards_first_run", {R"({"fixture":"fresh"})", R"({"tick":0})"}); }

} // namespace cards_golden

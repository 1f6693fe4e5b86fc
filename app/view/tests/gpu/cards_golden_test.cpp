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

TEST(CardsGolden, FirstRun) { expect_golden("cards_first_run", {R"({"fixture":"fresh"})", R"({"tick":0})"}); }

} // namespace cards_golden

// The review screen drawn headless on the GPU by app-probe and compared with reviewed
// pictures, within 2/255 on 99.9 % of pixels: the front, every side revealed, the delete
// confirmation with a forgotten card, the move picker, the caught-up deck, the finished cram and the history
// of a reviewed card. The sidebar is closed so that the pictures show the screen alone.
// QUARN_UPDATE_GOLDENS=1 rewrites them.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/view/tests/gpu/probe_golden.hpp"

namespace {

const std::string LIVED_IN = R"({"fixture":"lived-in","now":1773144000000})";
const std::string CAUGHT_UP = R"({"fixture":"caught-up","now":1773144000000})";
const std::string NO_SIDEBAR = R"({"set":{"sidebar_open":false,"sidebar_reveal":0}})";

using kestrin_desktop::view::testing::expect_golden;

TEST(ReviewGolden, Front) {
    expect_golden("review_front", {LIVED_IN, NO_SIDEBAR, R"({"start_review":"Spanish"})"});
}

TEST(ReviewGolden, EverySideRevealed) {
    expect_golden("review_revealed",
                  {LIVED_IN, NO_SIDEBAR, R"({"start_review":"Spanish"})", R"({"answer":"remembered"})",
                   R"({"tick":1})", R"({"key":"space"})", R"({"key":"space"})"});
}

TEST(ReviewGolden, DeleteConfirmationAfterAForgottenCard) {
    expect_golden("review_delete", {LIVED_IN, NO_SIDEBAR, R"({"start_review":"Spanish"})",
                                    R"({"answer":"forgot"})", R"({"tick":1})", R"({"key":"d"})"});
}

TEST(ReviewGolden, CaughtUpDeck) {
    expect_golden("review_caught_up",
                  {CAUGHT_UP, NO_SIDEBAR, R"({"select_deck":"Spanish"})", R"({"start_review":"Spanish"})"});
}

TEST(ReviewGolden, CramDone) {
    expect_golden("review_crammed",
                  {LIVED_IN, NO_SIDEBAR, R"({"select_deck":"Rust"})", R"({"start_cram":true})",
                   R"({"answer":"remembered"})", R"({"answer":"forgot"})", R"({"answer":"remembered"})",
                   R"({"answer":"remembered"})", R"({"answer":"remembered"})", R"({"tick":1})"});
}

TEST(ReviewGolden, MovePickerFiltered) {
    expect_golden("review_move_picker", {LIVED_IN, NO_SIDEBAR, R"({"start_review":"Spanish"})",
                                         R"({"key":"ctrl+m"})", R"({"key":"s"})"});
}

TEST(ReviewGolden, HistoryOfAReviewedCard) {
    expect_golden("history_reviewed", {LIVED_IN, NO_SIDEBAR, R"({"history":"FXC0000000000000000000012"})"});
}

} // namespace

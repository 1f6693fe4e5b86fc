// The review screen drawn headless on the GPU by app-probe and compared with reviewed
// pictures, within 2/255 on 99.9 % of pixels: the front, every side revealed, the delete
// confirmation with a forgotten card, the move picker, the caught-up deck, the finished cram and the history
// of a reviewed card. The sidebar is closed so that the pictures show the screen alone.
// QUARN_UPDATE_GOLDENS=1 rewrites them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace {

namespace fs = std::filesystem;
namespace png = quarn::testing;

const std::string LIVED_IN = R"({"fixture":"lived-in","now":1773144000000})";
const std::string CAUGHT_UP = R"({"fixture":"caught-up","now":1773144000000})";
const std::string NO_SIDEBAR = R"({"set":{"sidebar_open":false,"sidebar_reveal":0}})";

void expect_golden(const std::string& name, std::vector<std::string> commands) {
    base::test_support::TempDir dir;
    const fs::path picture = dir.path / (name + ".png");
    commands.push_back(R"({"png":{"path":")" + picture.string() + R"("}})");
    const fs::path input = dir.path / "commands.jsonl";
    {
        std::ofstream out(input);
        for (const auto& c : commands)
            out << c << '\n';
    }
    const std::string cmd = std::string("'") + KESTRIN_APP_PROBE + "' < '" + input.string() + "' > '" +
                            (dir.path / "out.jsonl").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto actual = png::read_png(picture.string(), png::Channels::Rgba);
    ASSERT_TRUE(actual) << name << ": no picture: " << actual.error().message;
    const png::ImageView view = actual->view();
    const std::string golden = std::string(GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("QUARN_UPDATE_GOLDENS");
    if (update && std::strcmp(update, "1") == 0) {
        ASSERT_TRUE(png::write_png(golden, view));
        return;
    }
    const auto c = png::compare_with_png(view, golden, 2);
    ASSERT_TRUE(c) << c.error().message;
    const std::size_t allowed = std::size_t(actual->width) * actual->height / 1000;
    if (c->differing > allowed) {
        const std::string out = std::string(ACTUAL_DIR) + "/" + name;
        (void)png::write_png(out + ".actual.png", view);
        (void)png::write_png(out + ".diff.png",
                             {actual->width, actual->height, png::Channels::Rgba, c->picture});
        ADD_FAILURE() << name << ": " << c->differing << " pixels differ by more than 2/255; see " << out
                      << ".actual.png";
    }
}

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

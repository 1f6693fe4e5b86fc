// The cards screen drawn headless on the GPU by app-probe and compared with reviewed pictures,
// within 2/255 on 99.9 % of pixels: the Spanish deck as a grid, a list and a column with the
// detail focused, and the first-run page of a new library.
// QUARN_UPDATE_GOLDENS=1 rewrites them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace cards_golden {

namespace fs = std::filesystem;
namespace png = quarn::testing;

const std::string START = R"({"fixture":"lived-in","now":1773144000000})";
const std::string SPANISH = R"({"select_deck":"Spanish"})";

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

TEST(CardsGolden, Grid) { expect_golden("cards_grid", {START, SPANISH}); }

TEST(CardsGolden, List) { expect_golden("cards_list", {START, SPANISH, R"({"key":"cmd+2"})"}); }

TEST(CardsGolden, ColumnWithTheDetailFocused) {
    expect_golden("cards_column",
                  {START, SPANISH, R"({"key":"cmd+3"})", R"({"key":"down"})", R"({"key":"return"})"});
}

TEST(CardsGolden, FirstRun) { expect_golden("cards_first_run", {R"({"fixture":"fresh"})", R"({"tick":0})"}); }

} // namespace cards_golden

// The card editor drawn headless on the GPU by app-probe and compared with reviewed pictures,
// within 2/255 on 99.9 % of pixels: the Markdown markup of a side (a heading, faint syntax on the
// caret's line only, list items, a side split by a typed rule), the tag suggestions with "vo"
// typed, and the separate-sides layout. QUARN_UPDATE_GOLDENS=1 rewrites them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.hpp"
#include "quarn/quarn/testing/png_image.hpp"

namespace editor_golden {

namespace fs = std::filesystem;
namespace png = quarn::testing;

const std::string START = R"({"fixture":"lived-in","now":1773144000000})";
const std::string NO_SIDEBAR = R"({"set":{"sidebar_open":false,"sidebar_reveal":0}})";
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

TEST(EditorGolden, MarkupOfASide) {
    expect_golden(
        "editor_markup",
        {START, NO_SIDEBAR, SPANISH, R"({"new_card":true})",
         R"({"editor_type":{"side":0,"text":"# Greetings\n\nSay **hola** and *adiós*, see [the guide](https://example.com).\n- hello\n  - hi there\n1. first"}})",
         R"({"editor_type":{"side":0,"text":"\n---\nback side"}})",
         R"({"editor_focus":{"side":0,"caret":30}})"});
}

TEST(EditorGolden, TagSuggestions) {
    expect_golden("editor_tags", {START, NO_SIDEBAR, SPANISH, R"({"new_card":true})",
                                  R"({"editor_type":{"side":0,"text":"hola"}})",
                                  R"({"editor_type":{"side":"tags","text":"vo"}})"});
}

TEST(EditorGolden, SeparateSides) {
    expect_golden("editor_separate", {START, NO_SIDEBAR, R"({"set_pref":{"experiment.separate-sides":true}})",
                                      SPANISH, R"({"open_editor":0})", R"({"editor_focus":{"side":1}})"});
}

} // namespace editor_golden

// The card editor drawn headless on the GPU by app-probe and compared with reviewed pictures,
// within 2/255 on 99.9 % of pixels: the Markdown markup of a side (a heading, faint syntax on the
// caret's line only, list items, a side split by a typed rule), the tag suggestions with "vo"
// typed, and the separate-sides layout. QUARN_UPDATE_GOLDENS=1 rewrites them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/view/tests/gpu/probe_golden.hpp"

namespace editor_golden {

const std::string START = R"({"fixture":"lived-in","now":1773144000000})";
const std::string NO_SIDEBAR = R"({"set":{"sidebar_open":false,"sidebar_reveal":0}})";
const std::string SPANISH = R"({"select_deck":"Spanish"})";

using kestrin_desktop::view::testing::expect_golden;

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

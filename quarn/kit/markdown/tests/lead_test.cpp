// The start of a text that a tile renders: whole lines within the budgets, a line past the
// byte budget cut with its short last word kept.

#include <gtest/gtest.h>

#include <string>

#include "quarn/kit/markdown/lead.hpp"
#include "quarn/kit/markdown/parser.hpp"

namespace quarn_kit::markdown {
namespace {

TEST(Lead, KeepsWholeLinesWithinBothBudgets) {
    struct Case {
        std::string source;
        std::size_t lines, bytes;
        std::string text;
        bool cut;
    };
    const Case cases[] = {
        {"", 2, 100, "", false},
        {"a\nb", 2, 100, "a\nb", false},
        {"a\nb\nc\n", 2, 100, "a\nb\n", true},
        // Blank lines count against the bytes only.
        {"a\n\n \t\n\nb\nc", 2, 100, "a\n\n \t\n\nb\n", true},
        {"ab\n", 5, 3, "ab\n", false},
        // Past the byte budget inside a line: its start, to a character boundary.
        {"ab\ncdef", 5, 4, "ab\nc", true},
        {"a\xC3\xA9z", 5, 2, "a", true},
        // The last word of a cut line comes along; a long one doesn't, nor a cut word.
        {"one two three four", 5, 6, "one tw four", true},
        {"one two " + std::string(100, 'x'), 5, 6, "one tw", true},
        {"abcdefgh", 5, 4, "abcd", true},
        {"one two three\nnext", 5, 6, "one tw three", true},
    };
    for (const Case& c : cases) {
        const Lead got = lead(c.source, c.lines, c.bytes);
        EXPECT_EQ(got.text, c.text) << c.source;
        EXPECT_EQ(got.cut, c.cut) << c.source;
    }
}

// A front of nested list markers is a list however far it is cut, not a rule: the line ends in
// a word.
TEST(Lead, ADeepListCutStaysAList) {
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "- ";
    deep += "x";
    const Lead got = lead(deep, 48, 16 << 10);
    EXPECT_TRUE(got.cut);
    EXPECT_LE(got.text.size(), (16u << 10) + 2);
    const Document doc = parser::parse(got.text, false);
    ASSERT_EQ(doc.root().size(), 1u);
    EXPECT_EQ(doc.root()[0].kind(), BlockKind::List);
}

} // namespace
} // namespace quarn_kit::markdown

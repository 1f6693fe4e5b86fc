// A long text cut into pieces that render one at a time: where the cuts fall, the space kept
// above each piece, and pieces rendered one by one showing the same texts as the whole.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quarn/kit/markdown/pieces.hpp"
#include "quarn/kit/markdown/tests/render/support.hpp"

namespace quarn_kit::markdown {
namespace {

using testing::light_style;

std::vector<std::string> cut(std::string_view source, std::size_t bytes) {
    std::vector<std::string> out;
    for (const Piece& p : pieces(source, light_style(), bytes))
        out.emplace_back(source.substr(p.start, p.end - p.start));
    return out;
}

std::vector<float> gaps(std::string_view source, std::size_t bytes) {
    std::vector<float> out;
    for (const Piece& p : pieces(source, light_style(), bytes))
        out.push_back(p.gap);
    return out;
}

TEST(Pieces, CutBetweenRootBlocksAndTheItemsOfALongList) {
    struct Case {
        std::string source;
        std::size_t bytes;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", 10, {""}},
        {"short\n", 10, {"short\n"}},
        {"\n\na\n\nb\n\nc", 3, {"\n\na\n\n", "b\n\n", "c"}},
        {"a\n\nb\n\nc", 100, {"a\n\nb\n\nc"}},
        // Blocks join up to the budget.
        {"a\n\nb\n\nc\n", 6, {"a\n\nb\n\n", "c\n"}},
        // A long list is cut between its items; nested items stay with theirs.
        {"- a\n- b\n  - c\n- d\n", 8, {"- a\n", "- b\n  - c\n", "- d\n"}},
        {"- a\n- b\n\npara\n", 5, {"- a\n", "- b\n\n", "para\n"}},
        // A list that fits stays one block; a block longer than the budget stays whole.
        {"- a\n- b\n\n```\nlong code\n```\n", 10, {"- a\n- b\n\n", "```\nlong code\n```\n"}},
        // HTML, which renders nothing, goes with the block before it.
        {"a\n\n<div>\nx\n</div>\n\nb\n", 3, {"a\n\n<div>\nx\n</div>\n\n", "b\n"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut(c.source, c.bytes), c.pieces) << c.source;
}

TEST(Pieces, KeepTheSpaceTheBlocksAroundEachCutWouldHave) {
    const float item_gap = light_style().list_item_gap;
    struct Case {
        std::string source;
        std::vector<float> gaps;
    };
    const Case cases[] = {
        {"a\n\nb\n", {0, 12}},            // paragraph after paragraph
        {"a\n\n# B\n", {0, 28}},          // a heading's own space above
        {"## A\n\nb\n", {0, 10}},         // a heading's space below
        {"a\n\n---\n\nb\n", {0, 32, 32}}, // a rule's, both ways
        {"- a\n- b\n\nc\n", {0, item_gap, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gaps(c.source, 2), c.gaps) << c.source;
}

// Every text of the whole rendering, in order, joined by "|".
std::string texts(const quarn::el::El& e) {
    std::string out;
    std::function<void(const quarn::el::El&)> walk = [&](const quarn::el::El& n) {
        if (n.text)
            out += std::string(n.text->content.view()) + "|";
        for (const quarn::el::El& c : n.children_)
            walk(c);
    };
    walk(e);
    return out;
}

TEST(Pieces, RenderedOneByOneShowTheTextsOfTheWhole) {
    std::string source;
    for (int i = 0; i < 40; ++i) {
        source += "## Section " + std::to_string(i) + "\n\nSome **strong** words and `code`.\n\n";
        source += "- first\n  - nested *item*\n- [ ] a task\n- third\n\n> a quote\n> more\n\n";
        source += "| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nlet x = 1;\n```\n\n";
    }
    for (int i = 0; i < 300; ++i)
        source += "- item " + std::to_string(i) + "\n";
    const std::vector<Piece> cut = pieces(source, light_style(), 64);
    ASSERT_GT(cut.size(), 150u);
    std::string joined;
    for (const Piece& p : cut) {
        EXPECT_EQ(p.start, joined.empty() ? 0u : cut[&p - cut.data() - 1].end);
        joined += texts(testing::render(source.substr(p.start, p.end - p.start)));
    }
    EXPECT_EQ(cut.back().end, source.size());
    EXPECT_EQ(joined, texts(testing::render(source)));
}

} // namespace
} // namespace quarn_kit::markdown

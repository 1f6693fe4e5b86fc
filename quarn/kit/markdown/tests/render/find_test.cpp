#include "quarn/kit/markdown/find.hpp"

#include <gtest/gtest.h>

#include "quarn/kit/markdown/parser.hpp"
#include "quarn/kit/markdown/tests/render/support.hpp"

namespace quarn_kit::markdown {
namespace {

using quarn::text::span::TextHighlight;

// The highlights of the first text element of `source` rendered with `marks`.
std::vector<TextHighlight> highlights(std::string source, std::vector<Mark> marks) {
    Markdown m = testing::markdown(std::move(source));
    m.marks = std::move(marks);
    quarn::el::El root = std::move(m).render(testing::light_style());
    const quarn::el::El* t = testing::text_of(root);
    return t ? t->text->highlights : std::vector<TextHighlight>{};
}

Mark mark(std::vector<Range> ranges) {
    Mark m;
    m.ranges = std::move(ranges);
    return m;
}

std::vector<Range> ranges_of(const std::vector<TextHighlight>& hs) {
    std::vector<Range> out;
    for (const auto& h : hs)
        out.push_back({h.start, h.end});
    return out;
}

TEST(FindInMarkdown, SourceMatchesLandOnTheRenderedCharacters) {
    // "\xE2\x80\xAF" ×2 pads inline code on each side: 6 bytes.
    struct Case {
        std::string source;
        std::vector<Range> marks;
        std::vector<Range> want; // text ranges
    };
    const Case cases[] = {
        // Strong markers lie outside every span: only the word lights up.
        {"a **bold** b", {{2, 10}}, {{2, 6}}},
        // An entity renders as one character: a match over all or part of it covers it whole.
        {"x &eacute; y", {{2, 10}}, {{2, 4}}},
        {"x &eacute; y", {{4, 6}}, {{2, 4}}},
        // Across inline code and out again: one highlight, bridged over the padding.
        {"one `two` three", {{0, 15}}, {{0, 25}}},
        {"one `two` three", {{2, 7}}, {{2, 12}}},
        // Out of order, overlapping, touching and empty ranges: as their sorted, merged form.
        {"abcdefghij", {{6, 8}, {0, 2}, {1, 3}, {8, 9}, {5, 5}}, {{0, 3}, {6, 9}}},
        {"abcdefghij", {{4, 4}}, {}},
        {"abcdefghij", {{20, 30}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ranges_of(highlights(c.source, {mark(c.marks)})), c.want) << c.source;
}

TEST(FindInMarkdown, MarksKeepTheirOwnLabelsAndColours) {
    const auto& st = testing::light_style();
    std::vector<Mark> marks(4, mark({{0, 3}}));
    marks[1].current = true;
    marks[2].key = "mine";
    marks[2].fill = quarn::color::Color{1, 0, 0, 1};
    const auto hs = highlights("abc def", marks);
    ASSERT_EQ(hs.size(), 4u);
    EXPECT_EQ(hs[0].key, "md-mark-0");
    EXPECT_EQ(hs[0].fill, st.mark_fill);
    EXPECT_FALSE(hs[0].ring);
    EXPECT_EQ(hs[1].fill, st.current_mark_fill);
    ASSERT_TRUE(hs[1].ring);
    EXPECT_EQ(hs[1].ring->width, 1.0f);
    EXPECT_EQ(hs[2].key, "mine");
    EXPECT_EQ(hs[2].fill, (quarn::color::Color{1, 0, 0, 1}));
    EXPECT_EQ(hs[3].key, "md-mark-3");
}

TEST(FindInMarkdown, RingsNeedAPositiveFiniteWidth) {
    const float widths[] = {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf(""), 2.0f};
    for (float w : widths) {
        Mark m = mark({{0, 1}});
        m.ring = quarn::text::span::HighlightRing{{0, 0, 1, 1}, w};
        const auto hs = highlights("abc", {m});
        ASSERT_EQ(hs.size(), 1u) << w;
        EXPECT_EQ(hs[0].ring.has_value(), w == 2.0f) << w;
    }
}

TEST(FindInMarkdown, AMarkLabelsEveryTextElementItTouches) {
    Markdown m = testing::markdown("one\n\ntwo");
    std::vector<Mark> marks(4);
    marks[3] = mark({{0, 8}});
    m.marks = marks;
    quarn::el::El root = std::move(m).render(testing::light_style());
    for (const char* key : {"b0", "b1"}) {
        const quarn::el::El* e = testing::at(root, key);
        ASSERT_TRUE(e && e->text);
        ASSERT_EQ(e->text->highlights.size(), 1u);
        EXPECT_EQ(e->text->highlights[0].key, "md-mark-3");
    }
}

TEST(FindInMarkdown, MapRangeSnapsProportionalSpansOutwardToCharacters) {
    // A 10-byte source piece rendered as 4 bytes: "é" and "é".
    const std::string text = "\xC3\xA9\xC3\xA9";
    const SourceSpan span{0, 10, 0, 4};
    EXPECT_EQ(find::map_range({0, 10}, span, text), Range(0, 4));
    EXPECT_EQ(find::map_range({3, 4}, span, text), Range(0, 2));
    EXPECT_EQ(find::map_range({6, 7}, span, text), Range(2, 4));
    EXPECT_EQ(find::map_range({10, 12}, span, text), std::nullopt);
}

} // namespace
} // namespace quarn_kit::markdown

/*
 * Checks rich_display on small editors built with from_parts, covering bold weights, links with
 * code lines, a composition over a selection, and a secure editor. Marks are given as byte ranges,
 * so the expected numbers can be counted off the text.
 */
#include "quarn/quarn/edit_rich_display/rich_display.hpp"

#include <gtest/gtest.h>

namespace quarn::edit_rich_display {
namespace {

using model::BlockKind;
using model::MarkKind;

TEST(RichDisplay, BoldAddsToTheBaseWeightWithinBounds) {
    TextEdit e = TextEdit::from_parts("bold", {{MarkKind::Bold, {}, 0, 4}}, {});
    // One base inside the bounds, one whose sum of 950 meets the cap, and one whose sum of 550
    // falls below the floor.
    for (auto [base, want] : {std::pair{400.0f, 650.0f}, {700.0f, 900.0f}, {300.0f, 600.0f}}) {
        text::el_text::TextStyle style;
        style.weight = base;
        const RichDisplay d = rich_display(e, style, {});
        // An assertion that stops the test, because the next line reads the first span.
        ASSERT_EQ(d.spans.size(), 1u);
        EXPECT_EQ(*d.spans[0].weight, want) << base;
    }
}

TEST(RichDisplay, MarksLinksAndCodeLines) {
    // "link\n\ncode": a link, an empty code paragraph and a code paragraph.
    TextEdit e =
        TextEdit::from_parts("link\n\ncode", {{MarkKind::Link, "https://example.org", 0, 4}},
                             {{BlockKind::Paragraph, 0}, {BlockKind::Code, 0}, {BlockKind::Code, 0}});
    const model::RichStyle style;
    const RichDisplay d = rich_display(e, {}, style);
    ASSERT_EQ(d.links.size(), 1u);
    EXPECT_EQ(d.links[0].url, "https://example.org");
    EXPECT_STREQ(d.links[0].name, "link");
    ASSERT_EQ(d.spans.size(), 2u) << "the empty code paragraph gets no span";
    EXPECT_EQ(*d.spans[0].color, style.link_color);
    EXPECT_EQ(d.spans[0].underline->a, 0.65f);
    // "link" takes bytes 0 to 4 and the two newlines are bytes 4 and 5, so "code" runs from 6 to
    // 10.
    EXPECT_EQ(d.spans[1].start, 6u);
    EXPECT_EQ(d.spans[1].end, 10u);
    EXPECT_EQ(d.spans[1].mono, 1);
    EXPECT_EQ(d.blocks.size(), 3u);
}

TEST(RichDisplay, TheCompositionTakesTheTypingMarksAndMergesParagraphs) {
    TextEdit e =
        TextEdit::from_parts("ab\ncd\nef", {{MarkKind::Italic, {}, 0, 8}},
                             {{BlockKind::Quote, 0}, {BlockKind::Paragraph, 0}, {BlockKind::Code, 0}});
    e.set_selection(1, 4); // "b\nc"
    e.preedit = model::Preedit{base::SecretString("Z"), std::nullopt};
    const RichDisplay d = rich_display(e, {}, {});
    // "aZd\nef": italic before, over and after the composition.
    ASSERT_EQ(d.spans.size(), 4u);
    // The spans of the mark itself come first, one on each side of the composition, so the
    // composition's own is the third. The fourth is the mono span of "ef".
    EXPECT_EQ(d.spans[2].start, 1u);
    EXPECT_EQ(d.spans[2].end, 2u);
    ASSERT_EQ(d.blocks.size(), 2u);
    EXPECT_EQ(d.blocks[0].kind, BlockKind::Quote);
    EXPECT_EQ(d.blocks[1].kind, BlockKind::Code);
}

TEST(RichDisplay, SecretsShowNoStyle) {
    // The bold mark would give a span in an ordinary editor, so the empty result comes from the
    // secure flag.
    TextEdit e = TextEdit::from_parts("pw", {{MarkKind::Bold, {}, 0, 2}}, {});
    e.secure = true;
    const RichDisplay d = rich_display(e, {}, {});
    EXPECT_TRUE(d.spans.empty());
    EXPECT_TRUE(d.blocks.empty());
}

} // namespace
} // namespace quarn::edit_rich_display

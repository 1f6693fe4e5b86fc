/*
 * Checks how code blocks become elements: which spans are highlighted, how tabs are padded, how
 * diff lines turn into rows and how wide lines scroll. Most tests render a short markdown text,
 * find the block by a key path such as "b0/l1" and read the text element inside it. The tab and
 * diff-kind tests call the render helpers directly. Spans and highlights hold byte offsets into
 * the drawn text, which can differ from offsets in the source.
 */
#include <gtest/gtest.h>

#include "quarn/kit/markdown/render.hpp"
#include "quarn/kit/markdown/tests/render/support.hpp"

namespace quarn_kit::markdown {
namespace {

using quarn::el::El;
using quarn::text::FontFamily;
using testing::at;
using testing::light_style;
using testing::render;
using testing::text_of;

TEST(MarkdownCode, AnOpenFenceHighlightsOnlyItsFinishedLines) {
    // The fence is never closed and the second line has no line feed, as when text is still
    // arriving. "def f():" is bytes 0 to 8 and the second line starts at 9, so a span that ends
    // past 8 would colour the unfinished line.
    El root = render("```python\ndef f():\nreturn_value = 1");
    const El* code = text_of(*at(root, "b0"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text->source_text(), "def f():\nreturn_value = 1");
    ASSERT_FALSE(code->text->spans.empty());
    for (const auto& s : code->text->spans)
        EXPECT_LE(s.end, 8u) << s.start;
    // The keyword is coloured as the theme says.
    EXPECT_EQ(code->text->spans[0].color, light_style().syntax[syntax::TokenKind::Keyword]);

    // Once the line ends, it is highlighted too.
    El done = render("```python\ndef f():\nreturn_value = 1\n");
    const El* all = text_of(*at(done, "b0"));
    // The fence is still open here; the added line feed alone lets a span reach into the second
    // line.
    EXPECT_GT(all->text->spans.back().end, 9u);
}

TEST(MarkdownCode, PlainMermaidAndUnknownCodeAreNotHighlighted) {
    // Three ways to get no spans: a diagram language, a language without highlighting, and an
    // indented block, which can't name a language.
    for (const char* source :
         {"```mermaid\ngraph TD\n```", "```cobol\nMOVE A TO B\n```", "    def f(): pass"}) {
        El root = render(source);
        const El* code = text_of(*at(root, "b0"));
        ASSERT_TRUE(code) << source;
        EXPECT_TRUE(code->text->spans.empty()) << source;
        EXPECT_EQ(code->text->style, light_style().code_font);
    }
    // A custom highlighter is asked even without a language.
    Markdown m = testing::markdown("    anything");
    syntax::Highlighter h;
    h.id = 7;
    // Returns one fixed span whatever it is given. The single red span in the result therefore
    // shows that this function was asked, and that its answer was used as it stands.
    h.custom = std::make_shared<const syntax::Highlighter::Custom>(
        [](std::optional<std::string_view>, std::string_view) {
            return std::vector<syntax::HighlightSpan>{
                {0, 3, syntax::SpanStyle::colored(quarn::color::Color{1, 0, 0, 1})}};
        });
    m.highlighter = h;
    El custom = std::move(m).render(light_style());
    const El* code = text_of(custom);
    ASSERT_EQ(code->text->spans.size(), 1u);
    EXPECT_EQ(code->text->spans[0].color, (quarn::color::Color{1, 0, 0, 1}));
}

TEST(MarkdownCode, TabsInAProportionalFontPadToStopsOfFour) {
    struct Case {
        std::string_view text, drawn;
    };
    // The tab stays and spaces follow it up to the next multiple of four, the tab itself counting
    // as one column. In "ab\tx" the tab stands at column 2, so one space brings x to column 4; in
    // "abcd\tx" it stands at column 4 and needs three to reach 8. Columns start again at 0 after a
    // line feed.
    const Case cases[] = {
        {"\tx", "\t   x"},
        {"ab\tx", "ab\t x"},
        {"abc\tx", "abc\tx"},
        {"abcd\tx", "abcd\t   x"},
        {"a\tb\n\tc", "a\t  b\n\t   c"},
        {"\xC3\xA9\tx", "\xC3\xA9\t  x"}, // columns count characters, not bytes
    };
    for (const auto& c : cases) {
        El e = render::code_text(c.text, {}, {}, FontFamily::Sans);
        EXPECT_EQ(e.text->source_text(), c.drawn) << c.text;
        // Copying gives the text as written.
        EXPECT_EQ(e.text->copy_slice(0, static_cast<std::uint32_t>(c.drawn.size())), c.text);
        // The monospaced family gets no padding, so the drawn text equals the source.
        El mono = render::code_text(c.text, {}, {}, FontFamily::Mono);
        EXPECT_EQ(mono.text->source_text(), c.text);
    }
}

TEST(MarkdownCode, SpansAndMarksMoveWithTheTabPadding) {
    quarn::text::span::TextSpan s;
    s.start = 4; // "y" of "a\tb\ty"
    s.end = 5;
    s.color = quarn::color::Color{1, 0, 0, 1};
    // The mark covers "b" and the tab after it. Each tab gains two spaces, which moves "b" from 2
    // to 4 and "y" from 4 to 8. The mark becomes 4 to 8, so it also covers the padding of its own
    // tab, and the span on "y" becomes 8 to 9.
    auto mark = quarn::text::span::TextHighlight::make(2, 4, {});
    El e = render::code_text("a\tb\ty", {s}, {mark}, FontFamily::Sans);
    EXPECT_EQ(e.text->source_text(), "a\t  b\t  y");
    ASSERT_EQ(e.text->spans.size(), 1u);
    EXPECT_EQ(e.text->spans[0].start, 8u);
    EXPECT_EQ(e.text->spans[0].end, 9u);
    ASSERT_EQ(e.text->highlights.size(), 1u);
    EXPECT_EQ(e.text->highlights[0].start, 4u);
    EXPECT_EQ(e.text->highlights[0].end, 8u);
}

TEST(MarkdownCode, DiffLinesAreTintedRowsByKind) {
    const auto& st = light_style();
    El root = render("```diff\n@@ -1 +1 @@\n-old\n+new\n\n same\n```");
    struct Case {
        const char* key;
        std::string_view text;
        quarn::color::Color color;
        quarn::color::Color fill;
    };
    // Rows are keyed by line number from l0. The empty fourth line still gets a row, drawn as a
    // single space, so the keys after it stay in step with the lines. Header and plain rows have
    // no fill.
    const Case cases[] = {
        {"l0", "@@ -1 +1 @@", st.diff_header, {}},
        {"l1", "-old", st.diff_removed_text, st.diff_removed_bg},
        {"l2", "+new", st.diff_added_text, st.diff_added_bg},
        {"l3", " ", st.text, {}},
        {"l4", " same", st.text, {}},
    };
    const El& box = *at(root, "b0");
    ASSERT_EQ(box.children_.size(), 5u);
    for (const auto& c : cases) {
        const El* row = at(box, c.key);
        ASSERT_TRUE(row) << c.key;
        // The tint is on the row, while the colour of the kind is on the text inside it.
        EXPECT_EQ(row->fill_, c.fill) << c.key;
        const El* t = text_of(*row);
        EXPECT_EQ(t->text->source_text(), c.text);
        EXPECT_EQ(t->text->color, c.color) << c.key;
        EXPECT_TRUE(t->text->wrap);
    }
}

TEST(MarkdownCode, DiffHeadersNeedTheirSpace) {
    using render::DiffLine;
    struct Case {
        std::string_view line;
        DiffLine kind;
    };
    // "---" alone is a removed line whose content is "--"; with a space after it, it is a file
    // header. "diff" and "index" likewise need their space, but "@@" is a header by itself.
    const Case cases[] = {
        {"---", DiffLine::Removed}, {"--- ", DiffLine::Header},       {"--- a", DiffLine::Header},
        {"+++", DiffLine::Added},   {"+++ b/x", DiffLine::Header},    {"diff --git", DiffLine::Header},
        {"diff", DiffLine::Plain},  {"index 1..2", DiffLine::Header}, {"index", DiffLine::Plain},
        {"@@", DiffLine::Header},   {"@", DiffLine::Plain},           {"", DiffLine::Empty},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render::diff_line_kind(c.line), c.kind) << c.line;
}

TEST(MarkdownCode, MarksOnADiffLandOnTheirLines) {
    Markdown m = testing::markdown("```diff\n-old\n+new\n```");
    // The range counts bytes of the whole markdown text, fence included. "-old" starts at 8, so
    // "d" is byte 11, which is 3 to 4 in its row. The line feed at 12 falls in neither row, and
    // "+ne" from 13 to 16 becomes 0 to 3 in the next.
    m.marks.emplace_back().ranges = {{11, 16}}; // "d\n+ne"
    El root = std::move(m).render(light_style());
    const El* l0 = text_of(*at(root, "b0/l0"));
    const El* l1 = text_of(*at(root, "b0/l1"));
    ASSERT_EQ(l0->text->highlights.size(), 1u);
    EXPECT_EQ(l0->text->highlights[0].start, 3u);
    EXPECT_EQ(l0->text->highlights[0].end, 4u);
    ASSERT_EQ(l1->text->highlights.size(), 1u);
    EXPECT_EQ(l1->text->highlights[0].start, 0u);
    EXPECT_EQ(l1->text->highlights[0].end, 3u);
}

TEST(MarkdownCode, WideCodeScrollsSidewaysWhenAsked) {
    const auto& st = light_style();
    Markdown m = testing::markdown("```\n" + std::string(300, 'x') + "\n```");
    m.code_scroll = true;
    m.selectable = true;
    El root = std::move(m).render(st);
    const El& box = *at(root, "b0");
    EXPECT_EQ(box.fill_, st.code_bg);
    EXPECT_EQ(box.cold().border_width, 0.5f);
    const El* scroll = at(box, "scroll");
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->cold().scroll_x_);
    EXPECT_EQ(scroll->cold().scroll_edge_, 12.0f);
    EXPECT_EQ(scroll->style.overflow_x, quarn::layout::Overflow::Scroll);
    EXPECT_EQ(scroll->style.overflow_y, quarn::layout::Overflow::Hidden);
    // The padding is on the content inside the scrolling element, so it moves with the code. In
    // the wrapped form below, the block itself carries it.
    const El& inner = scroll->children_.at(0);
    EXPECT_EQ(inner.style.padding.left.value, st.code_padding.x);
    const El* text = text_of(inner);
    EXPECT_FALSE(text->text->wrap);
    EXPECT_TRUE(text->text->selectable);

    // The same code without code_scroll gets no scrolling element and wraps instead.
    El wrapped = render("```\n" + std::string(300, 'x') + "\n```");
    EXPECT_FALSE(at(wrapped, "b0/scroll"));
    EXPECT_TRUE(text_of(*at(wrapped, "b0"))->text->wrap);
    EXPECT_EQ(at(wrapped, "b0")->style.padding.top.value, st.code_padding.y);
}

} // namespace
} // namespace quarn_kit::markdown

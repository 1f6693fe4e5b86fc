/*
 * Checks how tables are laid out: column widths, outline and corners, alignment, streaming,
 * scrolling and reuse of measured widths. Most tests first put a `CountingMeasure` in place of the
 * renderer's text measuring, which makes widths simple arithmetic and lets a test see how often
 * text was measured. With it, a cell's natural width is 7 points a byte plus 10 of padding on each
 * side. Measured widths outlive a single render, so tests that count calls depend on which tables
 * were rendered before.
 */
#include "quarn/kit/markdown/table.hpp"

#include <gtest/gtest.h>

#include "quarn/kit/markdown/tests/render/support.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::markdown {
namespace {

using namespace quarn::el::names;
using testing::at;
using testing::light_style;
using testing::text_of;

// Measures 7 points a byte, a width limit of 0 giving the longest space-separated word, and
// counts its calls.
struct CountingMeasure {
    int calls = 0;
    // The measure that was in place before, put back by the destructor so that the replacement
    // ends with the test.
    render::MeasureFn previous;
    CountingMeasure() {
        // The installed function captures `this`, so the object must stay where it is until it is
        // destroyed. Tests declare it before they render anything.
        previous =
            render::set_measure([this](std::string_view text, std::span<const quarn::text::span::TextSpan>,
                                       const quarn::text::Font&, std::optional<float> limit) {
                ++calls;
                if (!limit)
                    return 7.0f * static_cast<float>(text.size());
                std::size_t longest = 0, run = 0;
                for (char c : text) {
                    // A space resets the run: "ab cde" counts 1, 2, 0, 1, 2, 3, so the longest
                    // word is 3 bytes, or 21 points.
                    run = c == ' ' ? 0 : run + 1;
                    longest = std::max(longest, run);
                }
                return 7.0f * static_cast<float>(longest);
            });
    }
    ~CountingMeasure() { render::set_measure(std::move(previous)); }
};

std::vector<float> cell_widths(const El& row) {
    std::vector<float> out;
    for (const El& c : row.children_)
        out.push_back(c.style.size.width.value);
    return out;
}

TEST(MarkdownTable, TheKitStyleDrawsAnOutlinedTableAsWideAsItsColumns) {
    CountingMeasure m;
    const auto& st = light_style();
    El root = testing::render("| ab | c |\n|---|---|\n| 1 | 2345 |");
    const El& t = *at(root, "b0");
    EXPECT_EQ(t.style.padding.left.value, 0.5f);
    EXPECT_EQ(t.style.padding.top.value, 0.5f);
    EXPECT_EQ(t.radii, (std::array<float, 4>{6, 6, 6, 6}));
    EXPECT_EQ(t.cold().border_width, 0.5f);
    EXPECT_EQ(t.cold().border_color, *st.table_outline);
    EXPECT_TRUE(t.visuals && t.visuals->clip_radius);
    // Natural widths: 7 a byte plus 10 on each side; the table is their sum + 2 × 0.5.
    const std::vector<float> widths = {34.0f, 48.0f};
    // A column is as wide as its widest cell: "2345" sets the second one at 28 + 20, although its
    // header is a single letter. The header and the rows must agree or the columns wouldn't line
    // up.
    EXPECT_EQ(cell_widths(*at(t, "th")), widths);
    EXPECT_EQ(cell_widths(*at(t, "r0")), widths);
    EXPECT_EQ(t.style.max_size.width, Dimension::points(34.0f + 48.0f + 1.0f));
    const El& head = *at(t, "th");
    EXPECT_EQ(head.fill_, st.table_header_bg);
    ASSERT_TRUE(head.visuals && head.visuals->clip_corners);
    // The inner radius is the outline's 6 less its width of 0.5. The bottom corners are square
    // because a row follows the header.
    EXPECT_EQ(*head.visuals->clip_corners, (std::array<float, 4>{5.5f, 5.5f, 0.0f, 0.0f}));
    EXPECT_EQ(at(t, "s0")->fill_, st.table_rule);
    // The outline already closes the table, so there is no closing rule.
    EXPECT_FALSE(at(t, "s-end"));
    // Header text in the header weight with tabular figures.
    const El* h = text_of(head);
    EXPECT_EQ(h->text->style.weight, st.strong_weight);
    EXPECT_EQ(h->text->style.features, "'tnum' 1");
    EXPECT_EQ(h->text->color, st.table_header_text);
}

TEST(MarkdownTable, AHeaderAloneKeepsItsRoundCornersOrGetsAClosingRule) {
    CountingMeasure m;
    El bordered = testing::render("| a | b |\n|---|---|");
    const El& head = *at(*at(bordered, "b0"), "th");
    // With no rows below, the header is also the bottom of the table and needs all four corners
    // rounded.
    EXPECT_EQ(*head.visuals->clip_corners, (std::array<float, 4>{5.5f, 5.5f, 5.5f, 5.5f}));

    style::MarkdownStyle plain = light_style();
    plain.table_outline.reset();
    El bare = testing::markdown("| a | b |\n|---|---|").render(plain);
    const El& t = *at(bare, "b0");
    EXPECT_EQ(t.style.padding.left.value, 0.0f);
    EXPECT_EQ(t.cold().border_width, 0.0f);
    // Without an outline nothing marks the table's lower edge, so a closing rule is added.
    EXPECT_TRUE(at(t, "s-end"));
    EXPECT_EQ(at(t, "th")->fill_, plain.table_header_bg);
}

TEST(MarkdownTable, ColumnsAreTheMostOfAlignmentsAndHeaderCells) {
    CountingMeasure m;
    Table t;
    // Three alignments against two header cells. The table is built by hand because Markdown
    // doesn't accept a delimiter row whose cell count differs from the header's.
    t.aligns = {Align::Center, Align::Right, Align::None};
    for (const char* h : {"a", "b"})
        t.header.push_back(Inline{std::pmr::string(h), {}, {}});
    render::RenderContext cx;
    cx.style = light_style();
    Document doc;
    doc.add_block(Block{std::move(t)}, nullptr, 0);
    El table = render::render_table(cx, doc.root()[0]);
    const El* head = at(table, "th");
    ASSERT_TRUE(head);
    ASSERT_EQ(head->children_.size(), 3u);
    EXPECT_EQ(text_of(head->children_[0])->text->align, TextAlign::Centre);
    EXPECT_EQ(text_of(head->children_[1])->text->align, TextAlign::End);
    // The column without a header cell still gets an empty one, which keeps the row as wide as the
    // others.
    EXPECT_EQ(text_of(head->children_[2])->text->source_text(), "");
    EXPECT_EQ(*head->children_[2].key_, "c2");
}

TEST(MarkdownTable, AnUnchangedTableIsMeasuredOnce) {
    CountingMeasure m;
    // The text has to be one that other tests don't render, since widths remembered from them
    // would lower the first count.
    const std::string source = "| once | measured |\n|---|---|\n| r1 | r2 |\n| r3 | r4 |";
    testing::render(source);
    EXPECT_EQ(m.calls, 12); // six cells, twice each
    m.calls = 0;
    testing::render(source);
    // These renders have the document cache off, so the widths must be remembered separately from
    // parsed documents.
    EXPECT_EQ(m.calls, 0);
    // Another style value that decides widths measures again.
    style::MarkdownStyle other = light_style();
    // Cell padding is part of what a column width is made of, so changing it must not reuse the
    // old widths.
    other.table_cell_padding.x = 3.0f;
    testing::markdown(source).render(other);
    EXPECT_EQ(m.calls, 12);
}

TEST(MarkdownTable, AStreamingTablesOpenRowStaysOutOfTheWidths) {
    CountingMeasure m;
    const std::string typed = "| streaming | b |\n|---|---|\n| 1 | 2 |\n| a very long cell being typed";
    auto widths = [&](bool streaming) {
        Markdown md = testing::markdown(typed);
        md.streaming = streaming;
        El root = std::move(md).render(light_style());
        return cell_widths(*at(root, "b0/th"));
    };
    const std::vector<float> still = widths(true);
    // "streaming" is 9 bytes, giving 63 + 20. The open row's first cell has 28 bytes and would ask
    // for 196 + 20 if it counted, as it does once streaming is off.
    EXPECT_EQ(still[0], 7.0f * 9 + 20.0f);
    EXPECT_GT(widths(false)[0], still[0]);
    // The open row is drawn all the same.
    Markdown md = testing::markdown(typed);
    md.streaming = true;
    El root = std::move(md).render(light_style());
    EXPECT_TRUE(at(root, "b0/r1"));
    // Typing on in that row measures nothing new.
    m.calls = 0;
    // Only the open row differs from the render before, and the remembered widths depend on the
    // finished rows alone.
    Markdown more = testing::markdown(typed + " still");
    more.streaming = true;
    std::move(more).render(light_style());
    EXPECT_EQ(m.calls, 0);
}

TEST(MarkdownTable, ProportionalColumnsShareTheWidth) {
    CountingMeasure m;
    style::MarkdownStyle st = light_style();
    st.proportional_columns = true;
    El root = testing::markdown("| aaaaaaaaaa | b |\n|---|---|").render(st);
    const El& head = *at(root, "b0/th");
    const float a = 70.0f + 20.0f, b = 7.0f + 20.0f;
    // The natural widths are 90 and 27, so the first column takes 90/117 of the table, about 77
    // percent, but doesn't shrink below 90 points. The table's own maximum is left open so that it
    // can fill the space.
    EXPECT_EQ(head.children_[0].style.size.width, Dimension::percent(a / (a + b)));
    EXPECT_EQ(head.children_[0].style.min_size.width, Dimension::points(a));
    EXPECT_TRUE(at(root, "b0")->style.max_size.width.is_auto());
}

TEST(MarkdownTable, WideTablesScrollWhenAsked) {
    CountingMeasure m;
    Markdown md = testing::markdown("| a | b |\n|---|---|");
    md.code_scroll = true;
    El root = std::move(md).render(light_style());
    const El* scroll = at(root, "b0");
    ASSERT_TRUE(scroll);
    // The key "b0" now belongs to the scrolling wrapper, and the table is its first child with a
    // fixed width of 55, so it overflows instead of shrinking.
    const El& t = scroll->children_.at(0);
    EXPECT_TRUE(scroll->cold().scroll_x_);
    EXPECT_FALSE(scroll->cold().scroll_edge_);
    EXPECT_EQ(t.style.size.width, Dimension::points(27.0f + 27.0f + 1.0f));
}

TEST(MarkdownTable, TabularFiguresAreAddedOnce) {
    struct Case {
        std::string_view in, out;
    };
    // A feature list that already mentions 'tnum' is left alone, even when it turns it off.
    const Case cases[] = {
        {"", "'tnum' 1"},
        {"'ss01' 1", "'ss01' 1, 'tnum' 1"},
        {"'tnum' 0", "'tnum' 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render::with_tabular_numbers(c.in), c.out) << c.in;
    // Compares addresses, not characters: the same input must give back the same stored text, not
    // a new string for each call.
    EXPECT_EQ(render::with_tabular_numbers("'ss02' 1").data(),
              render::with_tabular_numbers("'ss02' 1").data());
}

} // namespace
} // namespace quarn_kit::markdown

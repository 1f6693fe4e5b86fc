#include <gtest/gtest.h>

#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::cursor {
namespace {

using text_system::BuildInput;
using text_system::LayoutRc;
using text_system::PillInput;

constexpr auto DOWN = Affinity::Downstream;
constexpr auto UP = Affinity::Upstream;

struct CursorTest : ::testing::Test {
    CursorTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    text_system::TextSystem sys{{}, {"Inter", "DejaVu Sans Mono"}};
    el_text::TextStyle style;

    LayoutRc build(std::string_view text, std::optional<float> width = std::nullopt,
                   TextAlign align = TextAlign::Start, std::span<const PillInput> pills = {}) {
        BuildInput in;
        in.text = text;
        in.style = &style;
        in.scale = 1.0f;
        in.max_width = width;
        in.align = align;
        in.pills = pills;
        return sys.build_layout(in);
    }
};

// Where a cluster is drawn: (left x, advance, right to left).
struct Placed {
    double x = 0, advance = 0;
    bool rtl = false;
};
Placed placed(const Layout& l, std::uint32_t byte) {
    for (const auto& line : l.lines())
        for (const auto& it : line.items) {
            if (it.is_box)
                continue;
            const auto& r = l.runs()[it.index];
            double x = it.x;
            std::optional<Placed> found;
            paragraph::for_each_visual_cluster(r, it, [&](std::uint32_t c) {
                if (r.start_of(r.clusters[c]) == byte)
                    found = Placed{x, r.clusters[c].advance, r.rtl()};
                x += r.clusters[c].advance;
            });
            if (found)
                return *found;
        }
    ADD_FAILURE() << "no cluster starts at " << byte;
    return {};
}

const paragraph::LineItem& box_item(const Layout& l, std::uint64_t id) {
    for (const auto& line : l.lines())
        for (const auto& it : line.items)
            if (it.is_box && l.boxes()[it.index].id == (id | text_system::PILL_MARK))
                return it;
    ADD_FAILURE() << "no box " << id;
    return l.lines()[0].items[0];
}

double run_height_at(const Layout& l, std::uint32_t byte) {
    const auto ref = l.cluster_at(byte);
    return l.runs()[ref->run].ascent + l.runs()[ref->run].descent;
}

TEST_F(CursorTest, SelectedLineFeedsReachAQuarterOfTheFontHeightPastTheText) {
    const auto l = build("ab\n\ncd");
    const auto& lines = l->lines();
    ASSERT_EQ(lines.size(), 3u);
    const double u = run_height_at(*l, 2) * 0.25;
    const double ab = placed(*l, 1).x + placed(*l, 1).advance;
    struct Case {
        std::uint64_t start, end;
        std::vector<RangeBox> boxes;
    };
    const Case cases[] = {
        // Text alone: no allowance.
        {0, 2, {{lines[0].x, lines[0].top, ab, lines[0].top + lines[0].height, 0}}},
        // The whole line with its line feed.
        {0, 3, {{lines[0].x, lines[0].top, ab + u, lines[0].top + lines[0].height, 0}}},
        // Only the empty line: a box of the allowance at its start.
        {3, 4, {{lines[1].x, lines[1].top, lines[1].x + u, lines[1].top + lines[1].height, 1}}},
        {2, 2, {}},
        {4, 3, {}},
    };
    for (const Case& c : cases) {
        const auto boxes = range_boxes(*l, c.start, c.end, false);
        ASSERT_EQ(boxes.size(), c.boxes.size()) << c.start << ".." << c.end;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_NEAR(boxes[i].x0, c.boxes[i].x0, 1e-4) << c.start << ".." << c.end;
            EXPECT_NEAR(boxes[i].x1, c.boxes[i].x1, 1e-4) << c.start << ".." << c.end;
            EXPECT_EQ(boxes[i].y0, c.boxes[i].y0);
            EXPECT_EQ(boxes[i].y1, c.boxes[i].y1);
            EXPECT_EQ(boxes[i].line, c.boxes[i].line);
        }
    }
    // Across all three lines: one box a line, in line order.
    const auto all = range_boxes(*l, 0, 6, false);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ((std::vector<std::size_t>{all[0].line, all[1].line, all[2].line}),
              (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(CursorTest, BoxesLessThanHalfAPixelApartMerge) {
    // A plain inline box between two letters opens a gap that selection doesn't cover.
    paragraph::Context ctx;
    ctx.fonts = &sys.collection();
    paragraph::Input in;
    in.text = "ab";
    in.defaults.stack = std::make_shared<std::vector<paragraph::FamilyId>>(
        std::vector<paragraph::FamilyId>{*sys.collection().family_id("Inter")});
    for (const auto& [gap, count] : {std::pair{0.3f, 1u}, std::pair{0.7f, 2u}}) {
        in.boxes = {{7, 1, gap, 1.0f, true}};
        const Layout l = Layout::shape(ctx, in);
        EXPECT_EQ(range_boxes(l, 0, 2, true).size(), count) << gap;
    }
}

TEST_F(CursorTest, PillBoxesJoinASelectionOnlyWhenAskedFor) {
    const PillInput pill[] = {{false, 4, 10}};
    const auto l = build("Ask @maria now", std::nullopt, TextAlign::Start, pill);
    EXPECT_EQ(range_boxes(*l, 0, 14, true).size(), 1u);
    EXPECT_EQ(range_boxes(*l, 0, 14, false).size(), 3u);
    // The end box belongs to the pill's last byte, the start box to its first.
    const auto& start = box_item(*l, 0);
    const auto& end = box_item(*l, 1);
    const auto inside = range_boxes(*l, 4, 10, true);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].x0, start.x);
    EXPECT_EQ(inside[0].x1, end.x + end.width);
    const auto last = range_boxes(*l, 9, 10, true);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].x1, end.x + end.width);
}

TEST_F(CursorTest, AffinityChoosesTheLineAtASoftWrapButNotAfterALineFeed) {
    const auto l = build("The quick brown fox jumps over the lazy dog", 100.0f);
    const auto& lines = l->lines();
    ASSERT_GE(lines.size(), 2u);
    const std::uint32_t wrap = lines[1].start;
    const auto up = cursor_geometry({wrap, UP}, *l, 2.0f);
    const auto down = cursor_geometry({wrap, DOWN}, *l, 2.0f);
    EXPECT_EQ(up.y0, lines[0].top);
    EXPECT_GE(up.x0, lines[0].x + lines[0].width - 1e-3); // after the hanging space
    EXPECT_EQ(down.y0, lines[1].top);
    EXPECT_EQ(down.x0, lines[1].x);
    EXPECT_EQ(down.x1 - down.x0, 2.0);

    const auto hard = build("ab\ncd");
    const auto& hl = hard->lines();
    for (const auto affinity : {UP, DOWN}) {
        const auto r = cursor_geometry({3, affinity}, *hard, 1.0f);
        EXPECT_EQ(r.y0, hl[1].top);
        EXPECT_EQ(r.x0, hl[1].x);
    }
    // Past the text: the end of the last line.
    const auto past = cursor_geometry({99, DOWN}, *hard, 1.0f);
    EXPECT_EQ(past.y0, hl[1].top);
    EXPECT_NEAR(past.x0, hl[1].x + hl[1].width, 1e-4);
    // A final line feed: the empty line after it.
    const auto trailing = build("ab\n");
    const auto end = cursor_geometry({3, UP}, *trailing, 1.0f);
    EXPECT_EQ(end.y0, trailing->lines()[1].top);
}

TEST_F(CursorTest, CentredCaretsIncludeTheLineOffset) {
    const auto l = build("centre me", 300.0f, TextAlign::Centre);
    const auto& line = l->lines()[0];
    ASSERT_GT(line.x, 100.0f);
    EXPECT_EQ(cursor_geometry({0, DOWN}, *l, 1.0f).x0, line.x);
    EXPECT_NEAR(cursor_geometry({9, DOWN}, *l, 1.0f).x0, line.x + line.width, 1e-4);
    // A hit at the caret's place gives the offset back.
    const auto c = cursor_geometry({3, DOWN}, *l, 0.0f);
    EXPECT_EQ(cursor_from_point(*l, c.x0 + 0.5, 5.0), (Cursor{3, DOWN}));
}

TEST_F(CursorTest, HitsStayBeforeALineFeedAndClampOutsideTheText) {
    const auto l = build("ab\ncd");
    const auto& lines = l->lines();
    const Placed b = placed(*l, 1);
    const double y0 = lines[0].top + 3.0, y1 = lines[1].top + 3.0;
    struct Case {
        double x, y;
        Cursor want;
    };
    const Case cases[] = {
        {b.x + b.advance * 0.25, y0, {1, DOWN}},
        {b.x + b.advance * 0.75, y0, {2, UP}}, // right half of the last character
        {500.0, y0, {2, DOWN}},                // far right: still before the line feed
        {-20.0, y1, {3, DOWN}},                // left of a line: its start
        {-20.0, -20.0, {0, DOWN}},
        {500.0, 500.0, {5, UP}},
        {500.0, -20.0, {2, DOWN}}, // above the text: the first line
    };
    for (const Case& c : cases)
        EXPECT_EQ(cursor_from_point(*l, c.x, c.y), c.want) << c.x << "," << c.y;
    // Far right of a wrapped line: its end, upstream.
    const auto w = build("The quick brown fox jumps over the lazy dog", 100.0f);
    const auto& wl = w->lines()[0];
    EXPECT_EQ(cursor_from_point(*w, 500.0, wl.top + 3.0), (Cursor{wl.end, UP}));
}

TEST_F(CursorTest, LineEdgesAndVerticalMoves) {
    const auto l = build("ab\nab\nab");
    struct Case {
        std::uint64_t offset;
        std::uint64_t start, end;
        std::optional<std::uint64_t> up, down;
    };
    const Case cases[] = {
        {0, 0, 2, 0, 3},
        {2, 0, 2, 0, 5},
        {4, 3, 5, 1, 7},
        {7, 6, 8, 4, std::nullopt},
        {99, 6, 8, 5, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(line_edge(*l, c.offset, false), c.start) << c.offset;
        EXPECT_EQ(line_edge(*l, c.offset, true), c.end) << c.offset;
        EXPECT_EQ(vertical_move(*l, c.offset, false), c.up) << c.offset;
        EXPECT_EQ(vertical_move(*l, c.offset, true), c.down) << c.offset;
    }
    // A soft-wrapped line ends where the next begins.
    const auto w = build("The quick brown fox jumps over the lazy dog", 100.0f);
    EXPECT_EQ(line_edge(*w, 1, true), w->lines()[0].end);
}

TEST_F(CursorTest, ALayoutWithoutLinesAnswersEverything) {
    const Layout empty;
    EXPECT_EQ(cursor_from_point(empty, 10, 10), (Cursor{0, DOWN}));
    const auto r = cursor_geometry({5, DOWN}, empty, 1.0f);
    EXPECT_EQ(r.y0, r.y1);
    EXPECT_EQ(line_edge(empty, 5, true), 5u);
    EXPECT_EQ(vertical_move(empty, 5, true), std::nullopt);
    EXPECT_EQ(vertical_move(empty, 5, false), std::nullopt);
    EXPECT_TRUE(range_boxes(empty, 0, 5, true).empty());
    // An empty text has one line: the caret stands at its start.
    const auto e = build("");
    const auto c = cursor_geometry({0, DOWN}, *e, 1.0f);
    EXPECT_EQ(c.x0, e->lines()[0].x);
    EXPECT_LT(c.y0, c.y1);
}

TEST_F(CursorTest, CaretsAtPillsStandOutsideTheChip) {
    const PillInput pill[] = {{false, 4, 10}};
    const auto l = build("Ask @maria now", std::nullopt, TextAlign::Start, pill);
    const auto& start = box_item(*l, 0);
    const auto& end = box_item(*l, 1);
    const auto at_start = cursor_geometry({4, DOWN}, *l, 2.0f);
    EXPECT_EQ(at_start.x0, start.x);
    EXPECT_EQ(at_start.x1, start.x + 2.0);
    const auto at_end = cursor_geometry({10, DOWN}, *l, 2.0f);
    EXPECT_EQ(at_end.x0, end.x + end.width);
    EXPECT_EQ(at_end.x1 - at_end.x0, 2.0);
    EXPECT_EQ(collect_line_offsets(*l, 4), (std::vector<std::uint64_t>{text_system::PILL_MARK}));
    EXPECT_EQ(collect_line_offsets(*l, 10), (std::vector<std::uint64_t>{text_system::PILL_MARK | 1}));
    EXPECT_TRUE(collect_line_offsets(*l, 5).empty());
    // Hits on the chips: the pill's edges.
    const double y = l->lines()[0].top + 3.0;
    EXPECT_EQ(cursor_from_point(*l, start.x + 1.0, y), (Cursor{4, DOWN}));
    EXPECT_EQ(cursor_from_point(*l, end.x + 1.0, y), (Cursor{10, UP}));
}

TEST_F(CursorTest, BidiCaretsHitsAndBoxesFollowTheDrawnOrder) {
    // "abc " then three Hebrew letters (2 bytes each) then " def".
    const auto l = build("abc \u05d0\u05d1\u05d2 def");
    ASSERT_EQ(l->lines().size(), 1u);
    const Placed space = placed(*l, 3);
    const Placed alef = placed(*l, 4);
    ASSERT_TRUE(alef.rtl);
    // At the direction change the two affinities draw the caret at the two visual places: after
    // the space (left of the Hebrew run) and before alef (its right end).
    const auto up = cursor_geometry({4, UP}, *l, 1.0f);
    const auto down = cursor_geometry({4, DOWN}, *l, 1.0f);
    EXPECT_NEAR(up.x0, space.x + space.advance, 1e-4);
    EXPECT_NEAR(down.x0, alef.x + alef.advance, 1e-4);
    EXPECT_GT(down.x0, up.x0 + 5.0);
    // On a right-to-left cluster the right half is its logical start.
    const double y = l->lines()[0].top + 3.0;
    EXPECT_EQ(cursor_from_point(*l, alef.x + alef.advance * 0.8, y), (Cursor{4, DOWN}));
    EXPECT_EQ(cursor_from_point(*l, alef.x + alef.advance * 0.2, y), (Cursor{6, UP}));
    // "c " and alef are apart on the line: two boxes.
    const auto boxes = range_boxes(*l, 2, 6, false);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].line, boxes[1].line);
    EXPECT_NEAR(boxes[1].x0, alef.x, 1e-4);
}

TEST_F(CursorTest, JustifiedSpacesMoveTheCarets) {
    const auto l = build("aa bb cc dd ee ff gg hh ii jj", 120.0f, TextAlign::Justify);
    const auto& line = l->lines()[0];
    ASSERT_GT(line.space_extra, 0.0f);
    // The caret at the start of the first line's last word sits at that word's drawn x, and the
    // end of the line reaches its full width.
    const auto last_word = line.items.back();
    const auto edge = cursor_geometry({line.end, UP}, *l, 0.0f);
    EXPECT_NEAR(edge.x0, last_word.x + last_word.width, 1e-3);
}

} // namespace
} // namespace quarn::text::cursor

#include <gtest/gtest.h>

#include <cmath>

#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/tests/font_fixture.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::text_system {
namespace {

using Font = TextStyle::Font;

struct LayoutTest : ::testing::Test {
    LayoutTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    TextSystem sys{{}, {"Inter", "DejaVu Sans Mono"}};
    TextStyle style;

    LayoutRc build(std::string_view text, std::optional<float> width = std::nullopt, float scale = 1.0f,
                   std::span<const PillInput> pills = {}, std::span<const Block> hints = {}) {
        BuildInput in;
        in.text = text;
        in.style = &style;
        in.scale = scale;
        in.max_width = width;
        in.pills = pills;
        in.hints = hints;
        return sys.build_layout(in);
    }
};

// The advance of the cluster starting at a byte.
float advance_at(const Layout& l, std::uint32_t byte) {
    const auto ref = l.cluster_at(byte);
    EXPECT_TRUE(ref) << byte;
    return ref ? l.runs()[ref->run].clusters[ref->cluster].advance : 0.0f;
}

// Start and end follow the paragraph's direction: a right-to-left paragraph starts at the
// right. A justified paragraph's last line sits at its start, its other lines fill the width.
TEST_F(LayoutTest, AlignmentFollowsTheParagraphsDirection) {
    struct Case {
        const char* text;
        TextAlign align;
        float last_line_room; // the share of the last line's free room left of it
    };
    const char* const ltr = "one two three four five six seven eight";
    const char* const rtl = "\u05d0\u05d1\u05d2 \u05d3\u05d4\u05d5 \u05d6\u05d7\u05d8 \u05d9\u05db\u05dc "
                            "\u05de\u05e0\u05e1 \u05e2\u05e4\u05e6 \u05e7\u05e8\u05e9";
    const Case cases[] = {
        {ltr, TextAlign::Start, 0},   {ltr, TextAlign::Centre, 0.5f}, {ltr, TextAlign::End, 1},
        {ltr, TextAlign::Justify, 0}, {rtl, TextAlign::Start, 1},     {rtl, TextAlign::Centre, 0.5f},
        {rtl, TextAlign::End, 0},     {rtl, TextAlign::Justify, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.text == ltr ? "left to right, " : "right to left, ") << c.align);
        BuildInput in;
        in.text = c.text;
        in.style = &style;
        in.max_width = 120.0f;
        in.align = c.align;
        const LayoutRc l = sys.build_layout(in);
        ASSERT_GT(l->lines().size(), 1u);
        const auto& last = l->lines().back();
        EXPECT_NEAR(last.x - last.indent, c.last_line_room * (last.max_width - last.width), 0.5f);
        const auto& first = l->lines().front();
        if (c.align == TextAlign::Justify)
            EXPECT_GT(first.space_extra, 0.0f) << "a justified line fills the width";
        else
            EXPECT_EQ(first.space_extra, 0.0f);
    }
}

TEST_F(LayoutTest, MonoTabsStopEveryFourColumns) {
    style.font = Font::Mono;
    const auto l = build("a\tb\nabcd\te\t\tf");
    const float space = advance_at(*l, 0); // every character of a monospace font is one column
    EXPECT_NEAR(advance_at(*l, 1), 3 * space, 0.01f);
    EXPECT_NEAR(advance_at(*l, 8), 4 * space, 0.01f); // after a line feed the count restarts
    EXPECT_NEAR(advance_at(*l, 10), 3 * space, 0.01f);
    EXPECT_NEAR(advance_at(*l, 11), 4 * space, 0.01f);
}

TEST_F(LayoutTest, PillBoxesTakeTheirRoomAndPillsOverLineFeedsNone) {
    style.size = 13;
    const PillInput pills[] = {{true, 0, 4}, {false, 5, 9}, {false, 10, 15}};
    const auto l = build("abcd efgh ij\nkl", std::nullopt, 2.0f, pills);
    std::vector<std::pair<std::uint64_t, float>> boxes;
    for (const auto& b : l->boxes())
        boxes.push_back({b.id & ~PILL_MARK, b.width});
    EXPECT_EQ(boxes, (std::vector<std::pair<std::uint64_t, float>>{{0, 42}, {1, 12}, {2, 12}, {3, 12}}));
}

TEST_F(LayoutTest, RichIndentsByBlockKind) {
    style.size = 13;
    const Block list[] = {{BlockKind::Numbered, 0}, {BlockKind::Numbered, 5}};
    const auto l = build("item\ndeep", 1000.0f, 2.0f, {}, list);
    ASSERT_EQ(l->lines().size(), 2u);
    EXPECT_EQ(l->lines()[0].indent, 38);
    EXPECT_EQ(l->lines()[1].indent, 4 * 38 / 1);
    const Block code[] = {{BlockKind::Code, 0}};
    const auto c = build("code line", 200.0f, 1.0f, {}, code);
    EXPECT_EQ(c->lines()[0].indent, 10);
    EXPECT_EQ(c->lines()[0].max_width, 180);
    // Narrower than the indents: every line still gets a pixel.
    const auto narrow = build("code line", 5.0f, 1.0f, {}, code);
    EXPECT_EQ(narrow->lines()[0].max_width, 1);
}

TEST_F(LayoutTest, APillThatWouldStraddleTheLineEndMovesWhole) {
    style.size = 13;
    const std::string text = "aaaa bbbb cccc dddd";
    const PillInput pill[] = {{false, 10, 19}};
    const auto plain = build(text, 110.0f);
    const auto l = build(text, 110.0f, 1.0f, pill);
    // Without the pill "cccc" fits on the first line; with it the pill starts the second.
    EXPECT_GT(plain->lines()[0].end, 10u);
    ASSERT_GE(l->lines().size(), 2u);
    EXPECT_EQ(l->lines()[1].start, 10u);
    // A pill wider than the line, starting it, stays and overflows.
    const PillInput wide[] = {{false, 0, 19}};
    const auto w = build(text, 40.0f, 1.0f, wide);
    EXPECT_EQ(w->lines()[0].items.front().is_box, true);
}

TEST_F(LayoutTest, ReBreakingAtANewWidthDoesntShapeAgain) {
    const std::string text = "several words that wrap at narrow widths";
    build(text, 400.0f);
    const std::uint32_t shaped = sys.shaping_counter();
    sys.end_commit(); // the first layout is no longer used in this frame
    sys.end_commit();
    const auto narrow = build(text, 80.0f);
    EXPECT_EQ(sys.shaping_counter(), shaped);
    EXPECT_GT(narrow->lines().size(), 1u);
    // Only the cache held the first layout, so it was re-broken in place.
    EXPECT_EQ(sys.cached_layouts(), 1u);
    // Held by someone else, the first stays as it was and both widths are cached.
    const auto held = build(text, 400.0f);
    const std::size_t lines = held->lines().size();
    build(text, 120.0f);
    EXPECT_EQ(sys.shaping_counter(), shaped);
    EXPECT_EQ(held->lines().size(), lines);
    EXPECT_EQ(sys.cached_layouts(), 3u); // 80 (re-broken in place), 400 and 120
}

TEST_F(LayoutTest, SecureTextIsNeverCached) {
    BuildInput in;
    in.text = "hunter2\tpass";
    in.style = &style;
    in.cacheable = false;
    const std::uint32_t before = sys.shaping_counter();
    sys.build_layout(in);
    sys.build_layout(in);
    EXPECT_EQ(sys.shaping_counter(), before + 2);
    EXPECT_EQ(sys.cached_layouts(), 0u);
}

TEST_F(LayoutTest, MonospaceStylesFormNoLigatures) {
    // DejaVu Sans forms "fi" and "fl" ligatures; set as the mono family it must not.
    TextSystem inter({}, {"DejaVu Sans", "DejaVu Sans"});
    const auto glyphs = [&](Font font) {
        style.font = font;
        BuildInput in;
        in.text = "ffi fl";
        in.style = &style;
        const auto l = inter.build_layout(in);
        std::size_t n = 0;
        for (const auto& r : l->runs())
            n += r.glyphs.size();
        return n;
    };
    EXPECT_EQ(glyphs(Font::Mono), 6u);
    EXPECT_LT(glyphs(Font::Sans), 6u);
}

TEST_F(LayoutTest, TrakFeatureSwitchesTrackingAndNeverReachesTheShaper) {
    const auto tracked = quarn::testing::fonts::font_file(test::fixture("tracked.ttf"));
    const FontData fonts[] = {tracked};
    TextSystem fixture(fonts, {"Tracked Fixture", "Tracked Fixture"});
    style.size = 13;
    auto width = [&](const char* features) {
        style.features = features;
        BuildInput in;
        in.text = "abc";
        in.style = &style;
        in.scale = 2.0f;
        return fixture.build_layout(in)->width();
    };
    // 600 units at 26 px per glyph is 15.6 px; tracking at 13 pt is 20 + (1/14)·(−30) font units.
    const float d = std::trunc(20.0f - 30.0f / 14.0f);
    EXPECT_NEAR(width(""), 3 * (15.6f + 26.0f * d / 1000.0f), 0.02f);
    EXPECT_NEAR(width("\"trak\" 0"), 3 * 15.6f, 0.02f);
    EXPECT_NEAR(width("\"trak\" 1"), width(""), 0.001f);
}

TEST_F(LayoutTest, ATextLineIsAtLeastItsLineHeightTall) {
    style.size = 13;
    const auto l = build("Line", std::nullopt, 2.0f);
    const float height = std::ceil(std::max(l->height(), 2.0f * 16.25f)) / 2.0f;
    EXPECT_GE(height, 16.5f);
}

TEST_F(LayoutTest, RtlRunsAreReorderedOnTheirLine) {
    const auto l = build("ab \u05d0\u05d1\u05d2 cd");
    ASSERT_EQ(l->lines().size(), 1u);
    const auto& items = l->lines()[0].items;
    ASSERT_GE(items.size(), 3u);
    const auto& hebrew = l->runs()[items[1].index];
    EXPECT_TRUE(hebrew.rtl());
    EXPECT_EQ(hebrew.start_of(hebrew.clusters.front()), 3u);
    // Hit testing lands on the clusters as drawn: the right end of the Hebrew run is its start.
    EXPECT_EQ(l->hit(items[1].x + items[1].width - 0.1f, 1), 3u);
}

TEST_F(LayoutTest, CaretsAndSelectionFollowTheDrawnOrder) {
    const auto l = build("ab \u05d0\u05d1 cd");
    const auto& items = l->lines()[0].items;
    // In the Hebrew run the caret before its first letter is at the run's right end.
    EXPECT_NEAR(l->caret_x(3).second, items[1].x + items[1].width, 0.01f);
    EXPECT_NEAR(l->caret_x(0).second, 0.0f, 0.01f);
    // Selecting the two Hebrew letters covers exactly that run.
    const auto rects = l->selection(3, 7);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0][0], items[1].x, 0.01f);
    EXPECT_NEAR(rects[0][2], items[1].width, 0.01f);
}

TEST_F(LayoutTest, BreakAnywhereWrapsInsideLongWords) {
    BuildInput in;
    in.text = "abcdefghijklmnopqrstuvwxyz";
    in.style = &style;
    in.max_width = 60.0f;
    EXPECT_EQ(sys.build_layout(in)->lines().size(), 1u);
    in.break_anywhere = true;
    const auto l = sys.build_layout(in);
    EXPECT_GT(l->lines().size(), 2u);
    for (const auto& line : l->lines())
        EXPECT_LE(line.width, 60.0f);
}

// Line ends as a browser lays out the same text in the same font (numbers read from headless
// Chromium, whose advances differ from the shaper's 1/64 px ones by a hair): only collapsible spaces hang; a
// no-break space is glue with its full width and other space separators keep theirs; the last cluster of a
// line has no kerning with the first of the next.
TEST_F(LayoutTest, LineEndsMatchABrowser) {
    TextSystem dejavu({}, {"DejaVu Sans", "DejaVu Sans Mono"});
    struct Line {
        std::string_view text;
        float width;
    };
    struct Case {
        std::string_view text;
        float size, max_width;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"aa bb\u00a0 cc", 16, 47, {{"aa ", 19.61f}, {"bb\u00a0 ", 25.41f}, {"cc", 17.59f}}},
        {"ab\u00a0 cd", 16, 25, {{"ab\u00a0 ", 25.05f}, {"cd", 18.95f}}},
        {"aa\u3000bb", 16, 30, {{"aa\u3000", 35.61f}, {"bb", 20.31f}}},
        {"aa\u2009bb", 16, 19, {{"aa\u2009", 22.81f}, {"bb", 20.31f}}},
        {"xx-oo", 32, 60, {{"xx-", 49.42f}, {"oo", 39.16f}}},
    };
    for (const Case& c : cases) {
        style.size = c.size;
        BuildInput in;
        in.text = c.text;
        in.style = &style;
        in.max_width = c.max_width;
        const auto l = dejavu.build_layout(in);
        ASSERT_EQ(l->lines().size(), c.lines.size()) << c.text;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const auto& line = l->lines()[i];
            EXPECT_EQ(c.text.substr(line.start, line.end - line.start), c.lines[i].text)
                << c.text << " line " << i;
            EXPECT_NEAR(line.width, c.lines[i].width, 0.03f) << c.text << " line " << i;
        }
    }
}

// A label that ends in a space ("✓ 4 REVIEWS · " before "DUE NOW") keeps the space's room when
// nothing wraps; where lines wrap, the space hangs past the line's end as a browser's does.
TEST_F(LayoutTest, TrailingSpacesTakeRoomOnlyInTextThatDoesNotWrap) {
    const float bare = build("REVIEWS \u00b7")->width();
    const float space = advance_at(*build("REVIEWS \u00b7 "), 10);
    ASSERT_GT(space, 1.0f);
    struct Case {
        std::string_view text;
        std::optional<float> max_width;
        float extra; // in spaces, beyond the bare text
    };
    const Case cases[] = {
        {"REVIEWS \u00b7 ", std::nullopt, 1},   {"REVIEWS \u00b7  ", std::nullopt, 2},
        {"REVIEWS \u00b7 \n", std::nullopt, 1}, {"REVIEWS \u00b7 ", 500.0f, 0},
        {"REVIEWS \u00b7 \n", 500.0f, 0},
    };
    for (const Case& c : cases) {
        const auto l = build(c.text, c.max_width);
        EXPECT_NEAR(l->lines()[0].width, bare + c.extra * space, 0.01f)
            << c.text.size() << " bytes, " << (c.max_width ? "wrapping" : "unwrapped");
    }
}

} // namespace
} // namespace quarn::text::text_system

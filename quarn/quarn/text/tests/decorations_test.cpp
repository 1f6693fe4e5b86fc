/*
 * Checks the rectangles drawn around shaped text: strikes, highlights, span backgrounds,
 * underlines and pill chips, plus the height lag of streamed text. Each test shapes a short text
 * through the fixture, passes the layout with its byte ranges to a drawing function that appends
 * to an output vector, and compares the result with the layout's own lines. The ranges given to
 * the drawing call must be those of the text that was shaped, since positions are looked up by
 * byte.
 */
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/decorations.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/text/cursor.hpp"
#include "quarn/quarn/text/pill_chips.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::decorations {
namespace {

using text_system::BuildInput;
using text_system::LayoutRc;
using text_system::PillInput;

// Three distinct colours, so a wrong fill shows which source it was taken from.
const Color RED{1, 0, 0, 1};
const Color BLUE{0, 0, 1, 1};
const Color GREY{0.5f, 0.5f, 0.5f, 1};

struct DecorationsTest : ::testing::Test {
    DecorationsTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    text_system::TextSystem sys{{}, {"Inter", "DejaVu Sans Mono"}};
    el_text::TextStyle style;

    // Shapes at scale 1, so layout units are pixels and the tests can compare them directly with
    // drawn rectangles. Without a width the text wraps only at line feeds.
    LayoutRc build(std::string_view text, std::optional<float> width = std::nullopt,
                   std::span<const span::TextSpan> spans = {}, std::span<const PillInput> pills = {}) {
        BuildInput in;
        in.text = text;
        in.style = &style;
        in.spans = spans;
        in.scale = 1.0f;
        in.max_width = width;
        in.pills = pills;
        return sys.build_layout(in);
    }
};

TEST_F(DecorationsTest, StrikeTakesItsOwnColourThenACoveringSpansThenTheDefault) {
    span::TextSpan coloured;
    coloured.start = 0;
    coloured.end = 5;
    coloured.color = BLUE;
    std::vector<span::TextSpan> spans{coloured};
    auto layout = build("hello world", std::nullopt, spans);
    struct Case {
        el_text::Strike strike;
        Color want;
    };
    // The coloured span covers bytes 0 to 5, end excluded. The strike from 3 to 8 runs past 5, so
    // the span doesn't cover it and the default applies.
    const Case cases[] = {
        {{1, 4, RED, 0}, RED},
        {{1, 4, std::nullopt, 0}, BLUE}, // inside the coloured span
        {{3, 8, std::nullopt, 0}, GREY}, // only partly inside: the default
        {{6, 9, std::nullopt, 0}, GREY},
    };
    for (const Case& c : cases) {
        std::vector<DecoRect> out;
        el_text::Strike s = c.strike;
        strike_decorations(*layout, spans, {&s, 1}, GREY, {10, 20}, 1.0f, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].fill, c.want) << c.strike.start;
        EXPECT_EQ(out[0].radius, 0.0f);
        EXPECT_GE(out[0].h, 1.0f);
        // The line sits above the baseline, inside the x-height band.
        const auto& line = layout->lines()[0];
        // y grows downwards and the origin adds 20, so the strike must lie between the top of the
        // ascent and the baseline, both moved by 20.
        EXPECT_LT(out[0].y, line.baseline + 20);
        EXPECT_GT(out[0].y, line.baseline + 20 - line.ascent);
    }
    std::vector<DecoRect> none;
    // An empty range draws nothing, even with a colour of its own.
    el_text::Strike empty{4, 4, RED, 0};
    strike_decorations(*layout, spans, {&empty, 1}, GREY, {}, 1.0f, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(DecorationsTest, HighlightsMergeTouchingBoxesOfOneHighlightOnly) {
    auto layout = build("one two three four five six seven", 90.0f);
    ASSERT_GE(layout->lines().size(), 2u);
    // The text is 33 bytes long, so this highlight covers all of it and wraps with it.
    span::TextHighlight all = span::TextHighlight::make(0, 33, RED);
    span::TextHighlight a = span::TextHighlight::make(0, 3, RED);
    span::TextHighlight b = span::TextHighlight::make(3, 7, BLUE);
    span::TextHighlight clear = span::TextHighlight::make(0, 7, Color{1, 0, 0, 0});

    std::vector<DecoRect> out;
    highlight_decorations(*layout, {&all, 1}, 33, {0, 0}, out, 2.0f);
    EXPECT_EQ(out.size(), layout->lines().size()) << "one rectangle per line";
    for (const DecoRect& r : out) {
        EXPECT_EQ(r.radius, 8.0f);
        // Every line's rectangle carries the last byte of the whole highlight, 33 - 1, and not
        // that of its own line.
        EXPECT_EQ(r.last_byte, 32u);
    }

    std::vector<DecoRect> two;
    std::vector<span::TextHighlight> pair{a, b};
    highlight_decorations(*layout, pair, 33, {0, 0}, two, 1.0f);
    ASSERT_EQ(two.size(), 2u) << "touching boxes of different highlights stay apart";
    // Each box reaches 1.5 px past its text on either side. Taking that off both must give the
    // same edge, at byte 3, so the drawn boxes overlap by 3 px.
    EXPECT_EQ(two[0].x + two[0].w - 1.5f, two[1].x + 1.5f);

    std::vector<DecoRect> skipped;
    highlight_decorations(*layout, {&clear, 1}, 33, {0, 0}, skipped, 1.0f);
    EXPECT_TRUE(skipped.empty()) << "a transparent highlight without a ring draws nothing";
    clear.ring = span::HighlightRing{BLUE, 1.0f};
    // The text length 3 cuts the range 0 to 7 down to 0 to 3, so the last byte is 2. The ring's
    // width of 1 doubles with the scale.
    highlight_decorations(*layout, {&clear, 1}, 3, {0, 0}, skipped, 2.0f);
    ASSERT_EQ(skipped.size(), 1u) << "with a ring it draws, clipped to the text length";
    EXPECT_EQ(skipped[0].ring_width, 2.0f);
    EXPECT_EQ(skipped[0].last_byte, 2u);
}

TEST_F(DecorationsTest, BackgroundsMergeAcrossClustersAndUnderlinesSnapAtTheLineEnd) {
    span::TextSpan bg;
    bg.start = 0;
    bg.end = 5;
    bg.background = RED;
    bg.background_pad = 1.0f; // neighbouring clusters' padded boxes overlap by 2 px and merge
    span::TextSpan ul;
    ul.start = 6;
    ul.end = 11;
    ul.underline = BLUE;
    std::vector<span::TextSpan> spans{bg, ul};
    el_text::SpanRing ring{GREY, 2, 4, 1.0f};
    auto layout = build("hello world", std::nullopt, spans);
    std::vector<DecoRect> out;
    // The fractional origin makes the whole-pixel checks below mean something. Backgrounds come
    // out before underlines, which the split after the first rectangle relies on.
    decorations_with_rings(*layout, spans, {&ring, 1}, {0.3f, 0}, out, 1.0f);
    ASSERT_GE(out.size(), 2u);
    const DecoRect& back = out[0];
    EXPECT_EQ(back.fill, RED);
    EXPECT_EQ(back.ring, 1u);
    EXPECT_EQ(back.last_byte, 4u);
    EXPECT_EQ(back.radius, 4.0f);
    // Five underlines, one per cluster of "world", each on whole pixels; the last reaches the
    // next whole pixel past the line's end.
    std::vector<DecoRect> lines(out.begin() + 1, out.end());
    ASSERT_EQ(lines.size(), 5u);
    for (const DecoRect& r : lines) {
        EXPECT_EQ(r.fill, BLUE);
        EXPECT_EQ(r.x, std::round(r.x));
        EXPECT_EQ(r.h, 1.0f);
    }
    float end = layout->lines()[0].x + layout->lines()[0].width;
    // The line end and the origin are rounded separately: an end of 60.8 gives 61 + 0, where
    // rounding their sum of 61.1 up would give 62. The 0.001 keeps an end of 60.0004 at 60 instead
    // of adding a pixel.
    EXPECT_EQ(lines.back().x + lines.back().w, std::ceil(end - 0.001f) + std::round(0.3f));
    EXPECT_EQ(lines[0].x + lines[0].w, lines[1].x) << "middle clusters meet on the nearest pixel";

    // Whatever the padding, one span's background on one line is one rectangle.
    for (const float pad : {0.0f, 1.0f, 3.0f}) {
        // With no padding the cluster boxes only touch, and they still have to merge. The layout
        // is reused because only the drawing input changes.
        span::TextSpan code = bg;
        code.background_pad = pad;
        std::vector<DecoRect> one;
        decorations_with_rings(*layout, {&code, 1}, {}, {0, 0}, one, 1.0f);
        ASSERT_EQ(one.size(), 1u) << pad;
        const cursor::RangeBox text = cursor::range_boxes(*layout, 0, 5, false).at(0);
        // Padding counts on both sides, so 3 adds 6 px; the tolerance of one pixel leaves room for
        // snapping.
        EXPECT_NEAR(one[0].w, text.x1 - text.x0 + 2 * pad, 1) << pad;
    }

    std::vector<DecoRect> nothing;
    span::TextSpan plain;
    plain.end = 3;
    decorations_with_rings(*layout, {&plain, 1}, {}, {}, nothing, 1.0f);
    EXPECT_TRUE(nothing.empty());
}

TEST_F(DecorationsTest, StreamLagFollowsTheLastLinesFill) {
    auto one = build("abc");
    float w = one->lines()[0].width;
    EXPECT_EQ(stream_height_lag(*one, w, 100), 0.0f) << "a full last line";
    // The line feed opens an empty second line, which has no fill to reduce the lag.
    auto two = build("abc\n");
    ASSERT_EQ(two->lines().size(), 2u);
    float h = two->lines()[1].height;
    // The lag is rounded to steps of 1/64. With a line height of 20: 0.82 × 0.5 = 0.41, times 64
    // is 26.24, so 26/64 = 0.40625.
    EXPECT_EQ(stream_height_lag(*two, 200, 40), std::round(0.82f * (h / 40) * 64) / 64);
    auto half = build("abc");
    // The width is twice the text's, so half of the line is still open. With a line height of 20:
    // 0.52 × 0.5 × 0.5 = 0.13, which rounds to 8/64 = 0.125.
    EXPECT_EQ(stream_height_lag(*half, 2 * w, 40),
              std::round(0.52f * (half->lines()[0].height / 40) * 0.5f * 64) / 64);
}

TEST_F(DecorationsTest, AWrappedPillDrawsAChipPerLineAndItsIconOnce) {
    // The pill keeps a pointer to this icon and the result is compared by address, so it must
    // outlive both.
    static const icon::Icon star{"star", "<circle cx=\"12\" cy=\"12\" r=\"10\"/>", 24, 24};
    std::string text = "see alpha beta gamma delta epsilon here";
    // The build places the pill's boxes from this range and the drawing reads the range of the
    // pill below, so both must say 4 to 34, from "alpha" to "epsilon".
    std::vector<PillInput> inputs{{true, 4, 34}};
    auto layout = build(text, 120.0f, {}, inputs);
    ASSERT_GE(layout->lines().size(), 2u);
    el_text::Pill pill;
    pill.icon = &star;
    pill.start = 4;
    pill.end = 34;
    pill.text_color = RED;
    std::vector<DecoRect> chips;
    std::vector<pill_chips::PillIcon> icons;
    pill_chips::pill_chips(*layout, {&pill, 1}, {5, 7}, BLUE, chips, icons, 13.0f, 1.0f);
    // Counts the lines that share at least one byte with the pill; ends are excluded, so a line
    // that only touches it doesn't count.
    std::size_t lines_with_pill = 0;
    for (const auto& line : layout->lines())
        lines_with_pill += line.start < 34 && line.end > 4;
    EXPECT_EQ(chips.size(), lines_with_pill);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].side, 12u); // round(0.95 × 13)
    EXPECT_EQ(icons[0].text_color, RED);
    EXPECT_EQ(icons[0].source, &star);
    // The pad is 0.36 × 13 = 4.68 px here; the floor of 3 px would only matter for smaller text.
    EXPECT_EQ(icons[0].x, chips[0].x + std::max(0.36f * 13, 3.0f)) << "icon at the chip's left pad";
    for (const DecoRect& c : chips) {
        EXPECT_EQ(c.fill, BLUE);
        // Capping the radius at half the height keeps the corners of a low chip from overlapping.
        EXPECT_EQ(c.radius, std::min(5.0f, c.h / 2));
    }
    // No pills or no lines: nothing.
    std::vector<DecoRect> none;
    pill_chips::pill_chips(*layout, {}, {}, BLUE, none, icons, 13.0f, 1.0f);
    EXPECT_TRUE(none.empty());
}

TEST_F(DecorationsTest, ChipCollectorsPickPillBoxesAndTheirStarts) {
    std::vector<PillInput> inputs{{false, 0, 2}, {false, 3, 5}};
    auto layout = build("ab cd", std::nullopt, {}, inputs);
    auto boxes = pill_chips::collect_chip_runs(*layout, layout->lines()[0]);
    // Each pill contributes a start box and an end box, so two pills give four.
    ASSERT_EQ(boxes.size(), 4u);
    auto starts = pill_chips::collect_chip_starts(boxes);
    ASSERT_EQ(starts.size(), 2u);
    // The number is the pill's place in the input, not the box's place among the four, where the
    // second start would be 2.
    EXPECT_EQ(starts[0].first, 0u);
    EXPECT_EQ(starts[1].first, 1u);
    EXPECT_LT(starts[0].second.x, starts[1].second.x);
}

} // namespace
} // namespace quarn::text::decorations

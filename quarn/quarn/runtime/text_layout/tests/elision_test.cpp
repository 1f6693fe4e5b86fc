/*
 * Checks how byte ranges move onto elided text, how that text is put together, and where graphemes
 * start. It also checks the comparison that decides whether a layout is released after an edit.
 * Offsets are bytes throughout, so the ellipsis takes three, and a range after the cut moves by
 * head_end + 3 - tail_start.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/runtime/text_layout/elision.hpp"
#include "quarn/quarn/runtime/text_layout/release.hpp"

namespace quarn::runtime::text_layout {
namespace {

using Range = std::pair<std::uint32_t, std::uint32_t>;

TEST(Elision, RangesFollowTheCutAndKeepTheEllipsisWhenTheyReachIntoIt) {
    // "hello world" drawn as "hello…ld": [5, 9) removed, the ellipsis at [5, 8).
    const Elision e{5, 9};
    struct Case {
        Range in;
        // Rings and spans share the mapping but differ once a range comes out empty: the ring is
        // dropped, the span stays with equal ends.
        std::optional<Range> ring; // none: dropped
        Range span;
    };
    // Offsets from 9 on move by 5 + 3 - 9 = -1, so {9, 11} becomes {8, 10}. A start inside the cut
    // goes to 8, just after the ellipsis, but a start at 5 keeps the ellipsis if the range reaches
    // the tail, as {5, 10} does.
    const Case cases[] = {
        {{2, 4}, Range{2, 4}, {2, 4}},
        {{6, 8}, std::nullopt, {8, 8}},
        {{4, 10}, Range{4, 9}, {4, 9}},
        {{5, 10}, Range{5, 9}, {5, 9}},
        {{9, 11}, Range{8, 10}, {8, 10}},
        {{3, 7}, Range{3, 8}, {3, 8}},  // starts in the head, ends in the cut: covers the ellipsis
        {{5, 7}, std::nullopt, {8, 8}}, // starts at the cut, ends in it
        {{6, 11}, Range{8, 10}, {8, 10}},
        {{0, 5}, Range{0, 5}, {0, 5}},
        {{3, 3}, std::nullopt, {3, 3}},
    };
    for (const Case& c : cases) {
        const SpanRing ring{{}, c.in.first, c.in.second, 1.0f};
        const auto rings = e.collect_rings(std::span{&ring, 1});
        const std::optional<Range> ring_out =
            rings.empty() ? std::nullopt : std::optional{Range{rings[0].start, rings[0].end}};
        EXPECT_EQ(ring_out, c.ring) << c.in.first << ".." << c.in.second;
        TextSpan span;
        span.start = c.in.first;
        span.end = c.in.second;
        const auto spans = e.collect_spans(std::span{&span, 1});
        ASSERT_EQ(spans.size(), 1u); // spans are never dropped
        EXPECT_EQ((Range{spans[0].start, spans[0].end}), c.span) << c.in.first << ".." << c.in.second;
    }
}

TEST(Elision, HighlightsInAMiddleElisionDisappearEndAfterOrStartAtTheEllipsis) {
    // "abcdefghij" drawn as "abc…hij".
    const Elision e{3, 7};
    // The ellipsis takes [3, 6) and the tail moves by 3 + 3 - 7 = -1. So an end at 5 goes to 6,
    // after the ellipsis, and an end at 9 goes to 8.
    const TextHighlight hs[] = {
        TextHighlight::make(4, 6, {}), // wholly removed
        TextHighlight::make(1, 5, {}), // head into the removed middle
        TextHighlight::make(3, 9, {}), // from the cut into the tail
    };
    const auto out = e.collect_highlights(hs);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ((Range{out[0].start, out[0].end}), (Range{1, 6}));
    EXPECT_EQ((Range{out[1].start, out[1].end}), (Range{3, 8}));
}

TEST(Elision, HiddenAndEmptyStrikesDrop) {
    const Elision e{5, 9};
    const color::Color red{1, 0, 0, 1};
    const Strike strikes[] = {{0, 3, std::nullopt, true},
                              {0, 3, std::nullopt, false},
                              {6, 8, std::nullopt, false},
                              {9, 11, red, false}};
    const auto out = e.collect_strikes(strikes);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ((Range{out[0].start, out[0].end}), (Range{0, 3}));
    // The strike at [9, 11) lies wholly in the tail and moves back by one byte, while the one at
    // [6, 8) comes out empty and is dropped.
    EXPECT_EQ((Range{out[1].start, out[1].end}), (Range{8, 10}));
    ASSERT_TRUE(out[1].color) << "a kept strike keeps its colour";
    EXPECT_EQ(out[1].color->hex(), red.hex());
}

TEST(Elision, DrawnTextAndGraphemeOffsets) {
    base::SecretString drawn;
    Elision{5, 9}.drawn("hello world", drawn);
    EXPECT_EQ(drawn.view(), "hello\u2026ld");
    // The buffer still holds the previous text, so this also shows that drawn replaces what is
    // there instead of appending. Empty content still draws the ellipsis.
    Elision{0, 0}.drawn("", drawn);
    EXPECT_EQ(drawn.view(), "\u2026");

    struct Case {
        std::string_view text;
        std::uint32_t base;
        std::vector<std::uint32_t> offsets;
    };
    // The last offset is the end, base plus length, so empty text gives just the base. A CR LF
    // pair is one grapheme, hence the step from 1 to 3, and the emoji with its skin tone is two
    // 4-byte characters, from 10 to 18.
    const Case cases[] = {
        {"", 0, {0}},
        {"", 7, {7}},
        {"ab", 3, {3, 4, 5}},
        {"a\r\nb", 0, {0, 1, 3, 4}},
        {"e\u0301x", 0, {0, 3, 4}},                  // a combining accent joins its letter
        {"\U0001F44D\U0001F3FD!", 10, {10, 18, 19}}, // an emoji with its skin tone
    };
    for (const Case& c : cases)
        EXPECT_EQ(collect_grapheme_offsets(c.text, c.base), c.offsets) << c.text;
    // One offset even for empty text lets a caller take size() - 1 as the grapheme count without
    // wrapping below zero.
    EXPECT_EQ(collect_truncation_offsets(""), (std::vector<std::uint32_t>{0}));
    EXPECT_TRUE(is_blank(" "));
    EXPECT_TRUE(is_blank("\u3000"));
    EXPECT_FALSE(is_blank("a"));
    // A space carrying a combining accent isn't blank, as every character of the grapheme has to
    // be white space.
    EXPECT_FALSE(is_blank(" \u0301"));
}

TEST(ReleaseComparison, EditsOfATextAreReleasedOtherTextsKept) {
    struct Case {
        std::string_view previous, current;
        bool release;
    };
    // The test is 2 × (prefix + suffix) ≥ the longer length, in bytes, so exactly half shared
    // still counts as an edit. Going to or from empty text shares nothing and isn't one.
    const Case cases[] = {
        {"hello", "hello", false},   // identical: nothing to do
        {"hello", "hello!", true},   // typing at the end
        {"hello", "hxllo", true},    // one byte changed: 2 × (1 + 3) ≥ 5
        {"abcdef", "xyzdef", true},  // 2 × (0 + 3) ≥ 6
        {"abcdef", "xyzzef", false}, // 2 × (0 + 2) < 6
        {"", "a", false},
        {"aXa", "a", false}, // the suffix stops where the prefix ends: 2 × (1 + 0) < 3
        {"abc", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(should_release(c.previous, c.current), c.release) << c.previous << " -> " << c.current;
}

} // namespace
} // namespace quarn::runtime::text_layout

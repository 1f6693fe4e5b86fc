/*
 * Checks how flatten_spans turns overlapping text spans into ordered pieces that do not overlap,
 * and how TextHighlight clamps large offsets. Small builders make the spans: range sets the
 * offsets, others add a field to it, and with_bg and mono change a span that is already built.
 * Inputs and expected pieces come from the same builders and are compared as whole spans, so a
 * field that is lost or left over fails a case.
 */
#include "quarn/quarn/text/span.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quarn::text::span {
namespace {

const Color RED{1, 0, 0, 1};
const Color BLUE{0, 0, 1, 1};
const Color GREY{0.5f, 0.5f, 0.5f, 1};

TextSpan range(std::uint32_t s, std::uint32_t e) {
    TextSpan t;
    t.start = s;
    t.end = e;
    return t;
}
TextSpan bold(std::uint32_t s, std::uint32_t e) {
    auto t = range(s, e);
    t.weight = 700.0f;
    return t;
}
TextSpan colored(std::uint32_t s, std::uint32_t e, Color c) {
    auto t = range(s, e);
    t.color = c;
    return t;
}
TextSpan italic(std::uint32_t s, std::uint32_t e) {
    auto t = range(s, e);
    t.italic = 1;
    return t;
}
TextSpan with_bg(TextSpan t, Color c, float pad) {
    t.background = c;
    t.background_pad = pad;
    return t;
}
TextSpan mono(TextSpan t) {
    t.mono = 1;
    return t;
}

// The piece expected where a bold span and a red one overlap.
TextSpan bold_red(std::uint32_t s, std::uint32_t e) {
    auto t = bold(s, e);
    t.color = RED;
    return t;
}

TEST(FlattenSpans, Table) {
    struct Case {
        const char* name;
        std::vector<TextSpan> in;
        std::vector<TextSpan> want;
    };
    // Cuts fall where a span starts or ends: bold 0 to 10 and red 5 to 15 give pieces at 0, 5 and
    // 10. A single span or sorted disjoint input is copied unchanged, even when empty or inverted,
    // so cases meant for the merging path need overlapping or unsorted input.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one span, even an inverted one, is copied", {range(5, 2)}, {range(5, 2)}},
        {"sorted disjoint input is copied",
         {bold(0, 3), colored(3, 6, RED)},
         {bold(0, 3), colored(3, 6, RED)}},
        {"sorted input keeps an empty last span", {bold(0, 3), range(4, 4)}, {bold(0, 3), range(4, 4)}},
        {"overlap: later fields join earlier ones",
         {bold(0, 10), colored(5, 15, RED)},
         {bold(0, 5), bold_red(5, 10), colored(10, 15, RED)}},
        {"same range: the later colour wins",
         {colored(0, 10, RED), colored(0, 10, BLUE)},
         {colored(0, 10, BLUE)}},
        {"same range reversed", {colored(0, 10, BLUE), colored(0, 10, RED)}, {colored(0, 10, RED)}},
        {"unsorted equal neighbours join", {italic(5, 10), italic(0, 5)}, {italic(0, 10)}},
        {"gaps give no piece",
         {colored(8, 12, RED), colored(0, 4, BLUE)},
         {colored(0, 4, BLUE), colored(8, 12, RED)}},
        {"a background keeps its padding under a later span without one",
         {with_bg(range(0, 6), GREY, 2.0f), colored(0, 6, RED)},
         {with_bg(colored(0, 6, RED), GREY, 2.0f)}},
        {"empty spans vanish outside the fast path",
         {bold(0, 10), range(3, 3), colored(2, 4, RED)},
         {bold(0, 2), bold_red(2, 4), bold(4, 10)}},
        {"flag bytes are ORed",
         {mono(range(0, 4)), italic(2, 6)},
         {mono(range(0, 2)), mono(italic(2, 4)), italic(4, 6)}},
        {"a nested span splits its container",
         {colored(0, 10, RED), colored(3, 6, BLUE)},
         {colored(0, 3, RED), colored(3, 6, BLUE), colored(6, 10, RED)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(flatten_spans(c.in), c.want) << c.name;
}

TEST(FlattenSpans, NanColoursNeverJoin) {
    const Color nan{std::nanf(""), 0, 0, 1};
    // The two spans touch at 4 and would join if their colours were equal, but NaN does not equal
    // itself. They are given in reverse order so that the input is not simply copied.
    const auto out = flatten_spans(std::vector<TextSpan>{colored(4, 8, nan), colored(0, 4, nan)});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].start, 0u);
    EXPECT_EQ(out[1].start, 4u);
}

TEST(FlattenSpans, ManyOverlappingSpansStayDisjointAndCovered) {
    // Longer than the insertion-sort limit, so the library sorts take over.
    std::vector<TextSpan> in;
    // 7 and 50 share no factor, so the 40 starts all differ, and they come unsorted: i = 8 gives
    // 56 % 50 = 6, the span 6 to 15. The red channel holds the index, which shows which span
    // coloured a piece.
    for (std::uint32_t i = 0; i < 40; ++i)
        in.push_back(colored((i * 7) % 50, (i * 7) % 50 + 9, Color{static_cast<float>(i), 0, 0, 1}));
    const auto out = flatten_spans(in);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_LT(out[i].start, out[i].end);
        if (i) {
            // Gaps between pieces are allowed, overlaps are not.
            EXPECT_LE(out[i - 1].end, out[i].start);
        }
        // Each piece takes the colour of the last input span covering it.
        float want = -1;
        // The loop does not stop at the first match, because the last covering span wins. If none
        // covers the piece, want stays -1, which no input colour has, and the check fails.
        for (std::size_t k = 0; k < in.size(); ++k)
            if (in[k].start <= out[i].start && out[i].end <= in[k].end)
                want = static_cast<float>(k);
        ASSERT_TRUE(out[i].color);
        EXPECT_EQ(out[i].color->r, want) << i;
    }
}

TEST(TextHighlight, SaturatesOffsets) {
    // 5000000000 does not fit in 32 bits and becomes the largest value that does, instead of
    // wrapping round to a small offset.
    const auto h = TextHighlight::make(2, 5000000000ull, RED);
    EXPECT_EQ(h.start, 2u);
    EXPECT_EQ(h.end, 4294967295u);
    EXPECT_EQ(h.padding, 1.5f);
    EXPECT_FALSE(h.key);
    EXPECT_FALSE(h.ring);
    // The end may lie before the start: with_range keeps 7 as given and does not swap the two. The
    // fill carries over from the original.
    const auto moved = h.with_range(4294967295ull, 7);
    EXPECT_EQ(moved.start, 4294967295u);
    EXPECT_EQ(moved.end, 7u);
    EXPECT_EQ(moved.fill, RED);
}

} // namespace
} // namespace quarn::text::span

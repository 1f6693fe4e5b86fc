#include <gtest/gtest.h>

#include <cmath>

#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/collect.hpp"
#include "quarn/quarn/text/node_size.hpp"

namespace quarn::text::node_size {
namespace {

using Kind = Available::Kind;

struct NodeSizeTest : ::testing::Test {
    NodeSizeTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    text_system::TextSystem sys{{}, {"Inter", "DejaVu Sans Mono"}};
};

TEST_F(NodeSizeTest, OneLineIsAtLeastItsLineHeightAndWholePixelsWide) {
    el_text::TextSpec spec("Review");
    const auto layout = sys.layout_for_spec(spec, std::nullopt, text::TextAlign::Start, 2.0f);
    const Size s = size_text_node(sys, spec, {}, {Kind::MaxContent, 0}, 2.0f);
    EXPECT_EQ(s.height, 16.5f); // ⌈2 × 16.25⌉ / 2
    EXPECT_EQ(s.width, std::ceil(layout->width() - 0.001f) / 2.0f);
    // What the engine knows wins.
    EXPECT_EQ(size_text_node(sys, spec, {40.0f, 30.0f}, {Kind::Definite, 10}, 2.0f), (Size{40.0f, 30.0f}));
}

TEST_F(NodeSizeTest, WrappingFollowsTheKnownOrOfferedWidth) {
    el_text::TextSpec spec("Cards come back when you need them");
    spec.wrap = true;
    const Size wide = size_text_node(sys, spec, {}, {Kind::MaxContent, 0}, 1.0f);
    const Size offered = size_text_node(sys, spec, {}, {Kind::Definite, 80}, 1.0f);
    const Size known = size_text_node(sys, spec, {80.0f, std::nullopt}, {Kind::MaxContent, 0}, 1.0f);
    const Size narrowest = size_text_node(sys, spec, {}, {Kind::MinContent, 0}, 1.0f);
    EXPECT_EQ(wide.height, 17.0f); // one line: ⌈16.25⌉
    EXPECT_LE(offered.width, 80.0f);
    EXPECT_GT(offered.height, wide.height);
    EXPECT_EQ(known.width, 80.0f);
    EXPECT_EQ(known.height, offered.height);
    // The min-content probe: the widest word, one word a line.
    el_text::TextSpec word("Cards");
    EXPECT_EQ(narrowest.width, size_text_node(sys, word, {}, {Kind::MaxContent, 0}, 1.0f).width);
    EXPECT_GT(narrowest.height, offered.height);
    // Text that doesn't wrap ignores the offer.
    spec.wrap = false;
    EXPECT_EQ(size_text_node(sys, spec, {}, {Kind::Definite, 80}, 1.0f), wide);
}

TEST_F(NodeSizeTest, TruncationAndLineLimitsStayInsideTheOffer) {
    el_text::TextSpec spec("A long line that must be cut to fit");
    const Size free = size_text_node(sys, spec, {}, {Kind::Definite, 50}, 1.0f);
    EXPECT_GT(free.width, 50.0f);
    spec.truncate = true;
    EXPECT_EQ(size_text_node(sys, spec, {}, {Kind::Definite, 50}, 1.0f).width, 50.0f);
    EXPECT_EQ(size_text_node(sys, spec, {}, {Kind::MaxContent, 0}, 1.0f).width, free.width);

    el_text::TextSpec lines("one\ntwo\nthree\nfour\nfive");
    lines.max_lines = 2;
    const auto layout = sys.layout_for_spec(lines, std::nullopt, text::TextAlign::Start, 1.0f);
    const auto& second = layout->lines()[1];
    EXPECT_EQ(size_text_node(sys, lines, {}, {Kind::MaxContent, 0}, 1.0f).height,
              std::ceil(second.top + second.height));
}

TEST_F(NodeSizeTest, APieceOfASharedRunIsAsWideAsItsGrapheme) {
    auto shared = std::make_shared<const std::string>("12:45");
    const auto run = run::RunText::of(shared);
    el_text::TextSpec spec("2");
    const auto layout = sys.run_layout(run, spec.style, 2.0f);
    struct Case {
        std::uint64_t offset;
        float width;
    };
    const Case cases[] = {
        {1, (layout->pieces[2].x - layout->pieces[1].x) / 2.0f},
        {5, 0.0f}, // the end piece
        {7, 0.0f}, // no piece starts there
    };
    for (const Case& c : cases) {
        spec.advance_in = el_text::AdvanceIn{shared, run.hash, c.offset};
        const Size s = size_text_node(sys, spec, {}, {Kind::MaxContent, 0}, 2.0f);
        EXPECT_EQ(s.width, c.width) << c.offset;
        EXPECT_EQ(s.height, c.width > 0 ? 16.5f : 0.0f) << c.offset;
    }
}

struct CollectTest : NodeSizeTest {};

TEST_F(CollectTest, MonospaceSpanRangesAndKnownFamilies) {
    auto span = [](std::uint32_t s, std::uint32_t e, std::uint8_t mono) {
        span::TextSpan out;
        out.start = s;
        out.end = e;
        out.mono = mono;
        return out;
    };
    const span::TextSpan spans[] = {span(0, 3, 1), span(2, 2, 1), span(4, 9, 0), span(5, 40, 1),
                                    span(30, 35, 1)};
    EXPECT_EQ(collect_span_ranges(spans, 20),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}, {5, 20}, {20, 20}}));
    const std::string names[] = {"Inter", "No Such Family", "DejaVu Sans", "inter"};
    EXPECT_EQ(collect_family_ids(names, sys.collection()),
              (std::vector<std::string>{"Inter", "DejaVu Sans", "inter"}));
}

} // namespace
} // namespace quarn::text::node_size

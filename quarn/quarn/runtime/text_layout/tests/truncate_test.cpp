#include <gtest/gtest.h>

#include <limits>

#include "quarn/quarn/runtime/text_layout/truncate.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace quarn::runtime::text_layout {
namespace {

using text::el_text::TextStyle;
using ElisionSetting = text::el_text::Elision;

constexpr float NO_LIMIT = std::numeric_limits<float>::infinity();

struct TruncateTest : ::testing::Test {
    TruncateTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    TextSystem sys{{}, {"Inter", "DejaVu Sans Mono"}};

    float width_of(std::string_view text) {
        TextSpec spec(text);
        return sys.layout_for_spec(spec, std::nullopt, text::TextAlign::Start, 1.0f)->width();
    }
    static std::string drawn(const TextSpec& spec, const Elision& e) {
        base::SecretString out;
        e.drawn(spec.content.view(), out);
        return std::string(out.view());
    }
};

TEST_F(TruncateTest, OneLineElisionAtTheEndStartAndMiddle) {
    struct Case {
        std::string_view text;
        ElisionSetting setting;
        std::string_view fit; // the widest text that must fit (its width + 0.2 px is the room)
        std::string_view want;
        Elision elision;
    };
    const Case cases[] = {
        // The cut falls after a space: the space goes, the last word meets the ellipsis.
        {"The quick brown fox", ElisionSetting::Start, "The quick \u2026", "The quick\u2026", {9, 19}},
        // Five graphemes kept of ten: three at the head, two at the tail.
        {"abcdefghij", ElisionSetting::StartAndEnd, "abc\u2026ij", "abc\u2026ij", {3, 8}},
        // Six kept: three and three.
        {"abcdefghij", ElisionSetting::StartAndEnd, "abc\u2026hij", "abc\u2026hij", {3, 7}},
        // Kept from the end: the space after the cut goes too.
        {"alpha beta gamma", ElisionSetting::End, "\u2026 gamma", "\u2026gamma", {0, 11}},
        {"/home/kim/decks/report.txt", ElisionSetting::End, "\u2026report.txt", "\u2026report.txt", {0, 16}},
        // Nothing fits: the ellipsis alone.
        {"Anything", ElisionSetting::StartAndEnd, "", "\u2026", {0, 8}},
    };
    for (const Case& c : cases) {
        TextSpec spec(c.text);
        spec.elision = c.setting;
        const float room = c.fit.empty() ? 1.0f : width_of(c.fit) + 0.2f;
        const Elided e = truncated(sys, spec, 1.0f, room);
        EXPECT_EQ(drawn(spec, e.elision), c.want) << c.text;
        EXPECT_EQ(e.elision, c.elision) << c.text;
        EXPECT_NEAR(e.layout->width(), width_of(c.want), 1e-3) << c.text;
    }
}

TEST_F(TruncateTest, NodeTextTruncatesOnlyWhatDoesntFit) {
    TextSpec spec("A sentence that is far too long for its node");
    spec.truncate = true;
    const NodeText wide = lay_out_node_text(sys, spec, 1000.0f, NO_LIMIT, 2.0f);
    EXPECT_FALSE(wide.elision);
    const NodeText narrow = lay_out_node_text(sys, spec, 60.0f, NO_LIMIT, 2.0f);
    ASSERT_TRUE(narrow.elision);
    EXPECT_EQ(narrow.elision->tail_start, spec.content.size());
    EXPECT_LE(narrow.layout->width(), 120.5f);
    EXPECT_EQ(narrow.layout->lines().size(), 1u);
}

TEST_F(TruncateTest, LineLimitsEndTheLastAllowedLineInAnEllipsis) {
    TextSpec spec("one\ntwo\nthree\nfour\nfive");
    spec.wrap = true;
    spec.max_lines = 2;
    const NodeText t = lay_out_node_text(sys, spec, 300.0f, NO_LIMIT, 1.0f);
    ASSERT_TRUE(t.elision);
    EXPECT_EQ(drawn(spec, *t.elision), "one\ntwo\u2026");
    EXPECT_EQ(t.layout->lines().size(), 2u);

    // A wrapped paragraph: two lines, the second ending in the ellipsis right after a word.
    TextSpec para("Cards you answer well come back later and later, the others come back soon.");
    para.wrap = true;
    para.max_lines = 2;
    const NodeText p = lay_out_node_text(sys, para, 120.0f, NO_LIMIT, 1.0f);
    ASSERT_TRUE(p.elision);
    EXPECT_EQ(p.layout->lines().size(), 2u);
    const std::string text = drawn(para, *p.elision);
    EXPECT_TRUE(text.ends_with("\u2026")) << text;
    EXPECT_NE(text[text.size() - 4], ' ') << text;

    // The height can cut too: one line's room leaves one line.
    const float line = t.layout->lines()[0].height;
    spec.max_lines = 4;
    const NodeText short_room = lay_out_node_text(sys, spec, 300.0f, line, 1.0f);
    ASSERT_TRUE(short_room.elision);
    EXPECT_EQ(drawn(spec, *short_room.elision), "one\u2026");

    // What fits, and a limit of 0, stay whole.
    spec.max_lines = 5;
    EXPECT_FALSE(lay_out_node_text(sys, spec, 300.0f, NO_LIMIT, 1.0f).elision);
    spec.max_lines = 0;
    EXPECT_FALSE(lay_out_node_text(sys, spec, 300.0f, 5.0f, 1.0f).elision);
}

TEST_F(TruncateTest, SecureCandidatesBypassTheCache) {
    TextSpec open("A secret phrase that is long");
    TextSpec secret("A secret phrase that is long");
    secret.secure = true;
    const std::size_t before = sys.cached_layouts();
    truncated(sys, secret, 1.0f, 60.0f);
    EXPECT_EQ(sys.cached_layouts(), before);
    truncated(sys, open, 1.0f, 60.0f);
    EXPECT_GT(sys.cached_layouts(), before);
}

} // namespace
} // namespace quarn::runtime::text_layout

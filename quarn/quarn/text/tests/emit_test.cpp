/*
 * Checks that glyph quads come out the same whether emitted straight from a layout or through the
 * glyph run cache, with the uncached output as the reference. The fixture builds layouts with one
 * TextSystem, whose atlas and run cache are shared by everything a test emits. Calls to
 * begin_frame_pinned advance the frames, and from those the cache tells which entries are idle or
 * oldest and trims itself.
 */
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/emit.hpp"

#include <gtest/gtest.h>

#include "quarn/quarn/text/glyph_runs.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::emit {
namespace {

using text_system::BuildInput;
using text_system::LayoutRc;

struct EmitTest : ::testing::Test {
    // A function-local static, so the fonts are set up once for all tests and the handle lives
    // until the process ends.
    EmitTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    text_system::TextSystem sys{{}, {"DejaVu Sans", "DejaVu Sans Mono"}};
    el_text::TextStyle style;

    LayoutRc build(std::string_view text, std::optional<float> width = std::nullopt) {
        BuildInput in;
        in.text = text;
        in.style = &style;
        in.max_width = width;
        // Kept out of the layout cache so that equal texts can give separate layouts; the trim
        // test needs 4097 of them from two strings.
        in.cacheable = false;
        return sys.build_layout(in);
    }
    std::vector<GlyphQuad> uncached(const Layout& l, Origin o, float scale = 1, float top = -NO_BAND,
                                    float bottom = NO_BAND, bool offsets = false) {
        std::vector<GlyphQuad> out;
        glyphs_in_band(sys, l, o, offsets, out, scale, top, bottom);
        return out;
    }
    // Entries are looked up by layout address, so a hit needs the same layout object, not just the
    // same text.
    std::vector<GlyphQuad> cached(const LayoutRc& l, Origin o, float scale = 1, bool offsets = false) {
        std::vector<GlyphQuad> out;
        glyphs_in_band_cached(sys, l, o, offsets, out, scale, -NO_BAND, NO_BAND);
        return out;
    }
};

TEST_F(EmitTest, BandsPickLinesAndSpacesDrawNothing) {
    auto l = build("one two\nthree four\nsix ten"); // no ligatures
    ASSERT_EQ(l->lines().size(), 3u);
    auto all = uncached(*l, {0, 0});
    EXPECT_EQ(all.size(), 21u) << "letters only: spaces and breaks have no coverage";
    EXPECT_TRUE(uncached(*l, {0, 0}, 1, -NO_BAND, -1).empty()) << "a band above the first line";
    const auto& second = l->lines()[1];
    // A band one pixel deep, just inside the second line, so that neither neighbour is touched.
    auto middle = uncached(*l, {0, 0}, 1, second.top + 1, second.top + 2);
    EXPECT_EQ(middle.size(), 9u) << "only the line the band meets";
    auto offsets = uncached(*l, {0, 0}, 1, -NO_BAND, NO_BAND, true);
    // Quads and text offsets drift apart: the space at byte 3 draws no quad but still counts, so
    // quad 3 is byte 4.
    EXPECT_EQ(offsets[3].text_offset, 4u) << "'t' of two";
    EXPECT_EQ(offsets[6].text_offset, 8u) << "'t' of three";
}

TEST_F(EmitTest, ScaleMultipliesOffsetsAndRoundsTheBaselineAfterScaling) {
    auto l = build("Ab");
    auto one = uncached(*l, {10.25f, 20.5f});
    ASSERT_EQ(one.size(), 2u);
    // The baseline (a whole pixel) plus 20.5 rounds away from zero, as if the origin were 21.
    EXPECT_EQ(one, uncached(*l, {10.25f, 21}));
    EXPECT_NE(one, uncached(*l, {10.25f, 20.4f}));
    auto two = uncached(*l, {10.25f, 20.5f}, 2);
    ASSERT_EQ(two.size(), 2u);
    // Quads sit on whole pixels, so doubling the distance is only right to within some rounding;
    // the height check below leaves room for the same reason.
    EXPECT_NEAR(two[1].x - two[0].x, 2 * (one[1].x - one[0].x), 3.0f);
    EXPECT_GT(two[0].h, one[0].h * 1.7f);
}

TEST_F(EmitTest, TheCachedFormDrawsWhatTheUncachedDoes) {
    auto l = build("The quick brown fox jumps over the lazy dog", 120);
    auto plain = uncached(*l, {3.3f, 7}, 1, -NO_BAND, NO_BAND, true);
    auto first = cached(l, {3.3f, 7}, 1, true);
    auto second = cached(l, {3.3f, 7}, 1, true);
    EXPECT_EQ(first, plain);
    EXPECT_EQ(second, plain) << "a hit from the cached slots";
    EXPECT_TRUE(sys.glyph_runs().holds(l.get()));
    // Moved by a subpixel amount: the cache looks those glyphs up again and follows.
    auto moved = cached(l, {3.5f, 7}, 1, true);
    EXPECT_EQ(moved, uncached(*l, {3.5f, 7}, 1, -NO_BAND, NO_BAND, true));
}

TEST_F(EmitTest, ASecondViewAtAnotherScaleDrawsUncachedAndKeepsTheEntry) {
    auto l = build("Scale me");
    sys.begin_frame_pinned(0);
    cached(l, {0, 0}, 1);
    auto& runs = sys.glyph_runs();
    const glyph_runs::Entry* entry = runs.entries.begin()->second.get();
    auto at_two = cached(l, {0, 0}, 2);
    EXPECT_EQ(at_two, uncached(*l, {0, 0}, 2));
    EXPECT_EQ(entry->scale, 1.0f) << "used this frame: bypassed, not rebuilt";
    sys.begin_frame_pinned(0);
    // Were the entry rebuilt here, two views showing one layout at different scales could keep
    // replacing each other's work on every frame.
    cached(l, {0, 0}, 2);
    EXPECT_EQ(entry->scale, 1.0f) << "used the previous frame: still bypassed";
    sys.begin_frame_pinned(0);
    sys.begin_frame_pinned(0);
    cached(l, {0, 0}, 2);
    // Read from the map again, since a rebuild may put another object there and leave the earlier
    // pointer stale.
    EXPECT_EQ(runs.entries.begin()->second->scale, 2.0f) << "idle for a frame: rebuilt";
}

TEST_F(EmitTest, AfterAnAtlasWipeCachedRunsLookTheirGlyphsUpAgain) {
    auto l = build("wiped and redrawn");
    auto before = cached(l, {0, 0});
    // Fill the atlas's pages until page 0 is wiped for reuse.
    const auto stamp = sys.atlas().stamp_counter();
    std::vector<std::uint8_t> big(2046 * 2046, 1);
    // Two frames pass before each insert so that earlier pages fall out of use and can be wiped.
    // The stamp counter changing is the sign of a wipe; the limit of 12 makes a missing wipe fail
    // the assertion below instead of looping forever.
    for (int i = 0; i < 12 && sys.atlas().stamp_counter() == stamp; ++i) {
        sys.begin_frame_pinned(0);
        sys.begin_frame_pinned(0);
        sys.atlas().insert(big, 2046, 2046, 0, 0);
    }
    ASSERT_NE(sys.atlas().stamp_counter(), stamp);
    auto after = cached(l, {0, 0});
    ASSERT_EQ(after.size(), before.size());
    // Only position and size must match the earlier quads: after the wipe a glyph may sit
    // elsewhere in the atlas.
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].x, before[i].x);
        EXPECT_EQ(after[i].w, before[i].w);
    }
    EXPECT_EQ(after, uncached(*l, {0, 0}));
}

TEST_F(EmitTest, TheRunCacheTrimsTheOldestEntriesBeyondItsCount) {
    std::vector<LayoutRc> layouts;
    for (int i = 0; i < 4097; ++i)
        layouts.push_back(build(i % 2 ? "a" : "b"));
    sys.begin_frame_pinned(0);
    // 1025 layouts are last used in this frame and the other 3072 in the next, so the trim down to
    // 3072 falls exactly between layouts 1024 and 1025.
    for (int i = 0; i < 1025; ++i)
        cached(layouts[i], {0, 0});
    sys.begin_frame_pinned(0);
    for (int i = 1025; i < 4097; ++i)
        cached(layouts[i], {0, 0});
    EXPECT_EQ(sys.glyph_runs().entries.size(), 4097u);
    sys.begin_frame_pinned(0);
    EXPECT_EQ(sys.glyph_runs().entries.size(), 3072u);
    EXPECT_FALSE(sys.glyph_runs().holds(layouts[0].get())) << "oldest last use goes first";
    EXPECT_FALSE(sys.glyph_runs().holds(layouts[1024].get()));
    EXPECT_TRUE(sys.glyph_runs().holds(layouts[1025].get()));
    // A dropped layout's entry goes at the next trim and becomes the spare.
    const void* gone = layouts[4000].get();
    layouts[4000].reset();
    sys.begin_frame_pinned(0);
    EXPECT_FALSE(sys.glyph_runs().holds(gone));
    EXPECT_EQ(sys.glyph_runs().entries.size(), 3071u);
    EXPECT_NE(sys.glyph_runs().spare, nullptr);
}

TEST_F(EmitTest, SegmentsOfARunLayoutEmitByKey) {
    auto shaped = build("12:45");
    run::RunLayout rl = run::make("12:45", shaped);
    std::vector<GlyphQuad> out;
    glyphs_in(sys, rl, 2, {5, 5}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text_offset, 2u);
    // Cleared so that the colon's quad can't be mistaken for output of the unknown key 99.
    out.clear();
    glyphs_in(sys, rl, 99, {5, 5}, out);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace quarn::text::emit

/*
 * Checks the step from laid-out text to paint instances, and the painting of effects, blurs and
 * highlight bounds next to it. Tests that need real text lay it out with standard fonts through a
 * fixture and derive expected positions from the layout, so they don't depend on exact font
 * metrics. The others build their records by hand and compare exact numbers. Several helpers
 * append to a list given by the caller, which is why lists are cleared or made anew between calls.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/runtime/paint/highlight_bounds.hpp"
#include "quarn/quarn/runtime/paint/links.hpp"
#include "quarn/quarn/runtime/paint/paint_helpers.hpp"
#include "quarn/quarn/runtime/paint/paint_slots.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::runtime {
namespace {

using color::Color;
using render::F4;
using render::Instance;
using text::decorations::DecoRect;
namespace ph = paint_helpers;
using BK = text::rich_style::BlockKind;

// Gives each test its own text system, style and image atlas. The static in the constructor limits
// the font setup to one run in the process, although gtest builds a new fixture for each test.
struct TextPaintTest : ::testing::Test {
    TextPaintTest() { static const auto dir = quarn::testing::fonts::use_standard_fonts(); }
    text::text_system::TextSystem sys{{}, {"DejaVu Sans", "DejaVu Sans Mono"}};
    text::el_text::TextStyle style;
    pixels::ImageAtlas images;

    // Without a width the layout gets no maximum width. The style goes in by pointer to the
    // member, so changes to it have to come before the call.
    text::text_system::LayoutRc build(std::string_view s, std::optional<float> width = std::nullopt,
                                      std::span<const text::el_text::Block> hints = {}) {
        text::text_system::BuildInput in;
        in.text = s;
        in.style = &style;
        in.max_width = width;
        in.hints = hints;
        return sys.build_layout(in);
    }
};

TEST_F(TextPaintTest, GlyphQuadsBecomeInstancesOnTheirPage) {
    text::glyph_cache::GlyphQuad q;
    q.x = 3;
    q.y = 4;
    q.w = 5;
    q.h = 6;
    q.u = 7;
    // Pages of 2048 rows are stacked in v: 4100 = 2 × 2048 + 4, so the glyph is on page 2 at row
    // 4. The page ends up in params.z and the row in uv.y.
    q.v = 4100;
    auto i = ph::glyph_or_image(q, sys, images, Color{1, 0, 0, 1}, render::NO_CLIP, F4{});
    ASSERT_TRUE(i);
    EXPECT_EQ(i->params, (F4{0, 2, 2, 1}));
    EXPECT_EQ(i->uv, (F4{7, 4, 0, 0}));
    EXPECT_EQ(i->rect, (F4{3, 4, 5, 6}));
    q.image = 99; // no such colour image
    EXPECT_FALSE(ph::glyph_or_image(q, sys, images, Color{1, 0, 0, 1}, render::NO_CLIP, F4{}));
}

// The second argument is where the point given by the third ends up: x becomes a + (x - b) × zoom.
// With zoom 1 and equal points nothing changes, not even the recorded size.
TEST_F(TextPaintTest, ZoomingGlyphsRecordsTheUnzoomedSizeOnce) {
    Instance g;
    g.rect = F4{10, 10, 4, 8};
    g.params = F4{0, 2, 0, 1};
    EXPECT_EQ(ph::zoom_glyph(g, {5, 5}, {5, 5}, 1), g);
    Instance once = ph::zoom_glyph(g, {0, 0}, {0, 0}, 2);
    EXPECT_EQ(once.rect, (F4{20, 20, 8, 16}));
    // uv.z and uv.w take the size before zooming, 4 × 8, while rect takes the zoomed one.
    EXPECT_EQ(once.uv.z, 4);
    EXPECT_EQ(once.uv.w, 8);
    // The left edge goes from 20 to 1 + 20 × 2 = 41. A size recorded anew here would be 8 × 16.
    Instance twice = ph::zoom_glyph(once, {1, 1}, {0, 0}, 2);
    EXPECT_EQ(twice.uv.z, 4) << "the first recorded size stays";
    EXPECT_EQ(twice.rect, (F4{41, 41, 16, 32}));
}

TEST_F(TextPaintTest, ListMarkersCountByLevel) {
    using B = text::el_text::Block;
    // Each wanted marker is the block's index, its level as given and its number, with 0 as the
    // number of a bullet. The continuations are indices of blocks that belong to the item before
    // them.
    struct Case {
        std::vector<B> blocks;
        std::vector<std::uint32_t> continuations;
        std::vector<ph::ListMarker> want;
    };
    // In the third case levels 5 and 3 share one count and give 1 and 2. The item at level 0 then
    // clears that count, so the last block starts at 1 again, while the first marker still reports
    // level 5.
    const Case cases[] = {
        // A plain paragraph restarts numbering.
        {{{BK::Numbered, 0}, {BK::Numbered, 0}, {BK::Paragraph, 0}, {BK::Numbered, 0}},
         {},
         {{0, 0, 1}, {1, 0, 2}, {3, 0, 1}}},
        // A paragraph continuing item 2 keeps the next item at 3.
        {{{BK::Numbered, 0}, {BK::Numbered, 0}, {BK::Paragraph, 0}, {BK::Numbered, 0}},
         {2},
         {{0, 0, 1}, {1, 0, 2}, {3, 0, 3}}},
        // Level 5 counts as level 3; a new item above restarts the deeper levels.
        {{{BK::Numbered, 5}, {BK::Numbered, 3}, {BK::Numbered, 0}, {BK::Numbered, 3}},
         {},
         {{0, 5, 1}, {1, 3, 2}, {2, 0, 1}, {3, 3, 1}}},
        // Bullets clear their own level's count too.
        {{{BK::Numbered, 1}, {BK::Bulleted, 1}, {BK::Numbered, 1}}, {}, {{0, 1, 1}, {1, 1, 0}, {2, 1, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ph::list_markers(c.blocks, c.continuations, c.blocks.size()), c.want);
}

// Looks at a single code block at scale 2, then at a mix of bullets and quotes at scale 1.
// Vertical positions are worked out from the layout's own lines.
TEST_F(TextPaintTest, BlockDecorations) {
    std::vector<text::el_text::Block> code{{BK::Code, 0}};
    auto l = build("x", std::nullopt, code);
    std::vector<Instance> out;
    std::vector<text::glyph_cache::GlyphQuad> scratch;
    ph::BlockInput in;
    in.blocks = code;
    in.text_style = &style;
    ph::BlockPaint p;
    p.origin = {10, 10};
    p.left = 10;
    // Left and right are only 10 apart, so the minimum width decides: 40 × 2 = 80.
    p.right = 20;
    p.scale = 2;
    ph::emit_block_decorations(out, sys, images, scratch, in, *l, p);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rect.z, 80) << "a narrow code block is 40 × scale wide";
    // The box starts 4 pixels above the top of the first line, which itself is offset by the
    // origin's y of 10.
    EXPECT_EQ(out[0].rect.y, 10 + l->lines()[0].top - 4);
    EXPECT_EQ(out[0].radii.x, 12);

    // Bullets at level 0 are dots, from level 2 rounded squares; a quote gets one bar.
    std::vector<text::el_text::Block> mixed{
        {BK::Bulleted, 0}, {BK::Bulleted, 2}, {BK::Quote, 0}, {BK::Quote, 0}};
    auto m = build("a\nb\nc\nd", std::nullopt, mixed);
    in.blocks = mixed;
    p.scale = 1;
    // The emitter appends, so the code box has to go before the counts and indices below can hold.
    out.clear();
    ph::emit_block_decorations(out, sys, images, scratch, in, *m, p);
    // Four blocks give three instances, because the two neighbouring quotes share one bar.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].rect.z, 5); // max(round(4.5), 3)
    // Half of the side of 5, which makes the square a circle.
    EXPECT_EQ(out[0].radii.x, 2.5f);
    EXPECT_EQ(out[1].radii.x, 1.0f);
    EXPECT_EQ(out[2].rect.z, 3); // the quote bar
    // The bar runs from the top of the first quote line to the bottom of the last, less 4 pixels.
    EXPECT_EQ(out[2].rect.w, m->lines()[3].top + m->lines()[3].height - m->lines()[2].top - 4);
}

TEST_F(TextPaintTest, CaretFallsBackToTheLineHeightWhenTheGeometryHasNone) {
    auto l = build("abc");
    ph::CaretInput c;
    c.layout = l.get();
    c.rect = F4{0, 0, 100, 20};
    c.caret = 1;
    c.text_len = 3;
    c.scale = 2;
    auto q = ph::input_caret(c);
    ASSERT_TRUE(q);
    // The width at scale 2.
    EXPECT_EQ(q->w, 3);
    EXPECT_GT(q->h, 0);
    text::paragraph::Paragraph empty; // no lines: no geometry height
    c.layout = &empty;
    c.caret = 0;
    c.text_len = 0;
    c.zoom = 1.5f;
    c.font_size = 10;
    auto f = ph::input_caret(c);
    ASSERT_TRUE(f);
    // Scale 2, zoom 1.5 and font size 10 all multiply in: 0.8 × 2 × 1.5 × 1.25 × 10 = 30.
    EXPECT_FLOAT_EQ(f->h, 0.8f * 2 * 1.5f * 1.25f * 10);
    // Without a layout there is no caret at all, unlike the layout without lines above.
    c.layout = nullptr;
    EXPECT_FALSE(ph::input_caret(c));
}

// LinkFx::decos works on the list that already holds the highlights. A box in the link's own place
// is recoloured, otherwise the link appends a box, and its underline follows the same rule.
TEST_F(TextPaintTest, LinksRecolourMatchingHighlightsOrAddTheirOwn) {
    auto l = build("see the link here");
    const auto n = static_cast<std::uint32_t>(l->text_length());
    links::LinkFx link;
    link.start = 8;
    link.end = 12;
    link.fill = Color{0, 0, 1, 1};
    auto hl = text::span::TextHighlight::make(8, 12, Color{1, 1, 0, 1});
    // Without padding the highlight's box is the very box of the link, 8..12, so it counts as a
    // match.
    hl.padding = 0;
    std::vector<DecoRect> same;
    text::decorations::highlight_decorations(*l, {&hl, 1}, n, {0, 0}, same, 1);
    ASSERT_EQ(same.size(), 1u);
    links::LinkFx::decos({&link, 1}, *l, n, {0, 0}, same, 1);
    ASSERT_EQ(same.size(), 1u) << "the same box: recoloured, nothing added";
    EXPECT_EQ(same[0].fill, (Color{0, 0, 1, 1}));

    // 4..17 is "the link here", which contains the link but has a different box.
    auto wide = text::span::TextHighlight::make(4, 17, Color{1, 1, 0, 1});
    std::vector<DecoRect> wider;
    text::decorations::highlight_decorations(*l, {&wide, 1}, n, {0, 0}, wider, 1);
    links::LinkFx::decos({&link, 1}, *l, n, {0, 0}, wider, 1);
    ASSERT_EQ(wider.size(), 2u) << "a wider highlight keeps its colour and the link adds its own";
    EXPECT_EQ(wider[0].fill, (Color{1, 1, 0, 1}));

    link.underline = Color{0, 1, 0, 1};
    std::vector<DecoRect> under;
    // The origin is off the pixel grid on purpose: the underline's x must come out whole all the
    // same. The fill is entry 0 and the underline entry 1.
    links::LinkFx::decos({&link, 1}, *l, n, {0.4f, 0}, under, 1);
    ASSERT_EQ(under.size(), 2u);
    EXPECT_EQ(under[1].h, 1);
    EXPECT_EQ(under[1].x, std::round(under[1].x));
    // An underline already in that place (a span's) takes the link's colour; no second line.
    under[1].fill = Color{1, 0, 0, 0.4f};
    // A second run over the same list must find both the fill and the underline in place, so the
    // size stays 2.
    links::LinkFx::decos({&link, 1}, *l, n, {0.4f, 0}, under, 1);
    ASSERT_EQ(under.size(), 2u);
    EXPECT_EQ(under[1].fill, (Color{0, 1, 0, 1}));

    std::vector<links::LinkFx> two(2);
    two[0].start = 0;
    two[0].end = 4;
    two[1].start = 2;
    two[1].end = 6;
    two[1].text = Color{1, 0, 0, 1};
    // Both links cover offset 3, but only the second has a text colour, so the first must not hide
    // it. Offset 6 is the second link's end and lies outside it.
    EXPECT_EQ(links::LinkFx::glyph_color(two, 3), (Color{1, 0, 0, 1}));
    EXPECT_EQ(links::LinkFx::glyph_color(two, 6), std::nullopt);
}

TEST(Links, MiddleElisionMapsRangesToTheDrawnText) {
    // Bytes 4..10 are removed and the ellipsis takes 3 bytes in UTF-8, so the drawn text has 4 + 3
    // + 4 = 11 bytes and its tail starts at 7.
    links::MiddleElision e{4, 10}; // "abcd…klmn" of a 14-byte text
    EXPECT_EQ(links::layout_len(e, 14), 11u);
    EXPECT_EQ(links::layout_len(std::nullopt, 14), 14u);
    struct Case {
        std::uint32_t start, end, want_start, want_end;
    };
    // An offset in the tail moves by 7 - 10 = -3. For 5..12 the start lies in the removed part and
    // becomes 7, and the end becomes 12 - 3 = 9. For 6..8 the start becomes 7 and the end would be
    // 4, so it is raised to 7.
    const Case cases[] = {
        {0, 3, 0, 3},                  // ends in the head: unchanged
        {2, 6, 2, 4},                  // end in the removed middle maps to the head's end
        {5, 12, 7, 9},                 // start in the middle maps past the ellipsis
        {11, 14, 8, 11}, {6, 8, 7, 7}, // wholly removed: empty, never reversed
    };
    for (const Case& c : cases)
        EXPECT_EQ(links::drawn(e, c.start, c.end), (std::pair{c.want_start, c.want_end}))
            << c.start << ".." << c.end;
}

// The box insets the text by 2 on the left, 3 at the top and 4 on the right of an area at (10, 20)
// that is 100 wide. That leaves x from 12 to 106.
TEST_F(TextPaintTest, OriginFollowsAlignmentWhenTheTextDoesNotWrap) {
    auto l = build("abc");
    // Alignment works with the width rounded up to a whole pixel, so the expected values have to
    // do the same.
    const float w = std::ceil(l->width());
    links::TextBox box{2, 3, 4, false, text::TextAlign::Start};
    auto start = links::origin(box, *l, 10, 20, 100, 1, 1);
    EXPECT_EQ(start.x, 12);
    EXPECT_EQ(start.y, 23);
    box.align = text::TextAlign::End;
    EXPECT_EQ(links::origin(box, *l, 10, 20, 100, 1, 1).x, 106 - w);
    box.align = text::TextAlign::Centre;
    EXPECT_EQ(links::origin(box, *l, 10, 20, 100, 1, 1).x, 12 + (106 - 12 - w) / 2);
    // Wrapped text starts at the left inset, although the alignment is still centred here.
    box.wrap = true;
    EXPECT_EQ(links::origin(box, *l, 10, 20, 100, 1, 1).x, 12);
}

// At full opacity the effect is a single instance. Below that it stands between a layer that
// carries the opacity and the end of that scope, and the returned index points at the effect
// itself, now entry 1.
TEST(PaintSlots, EffectsGroupBelowFullOpacity) {
    paint_slots::EffectSlot slot;
    // Width and height share one integer, width in the upper 16 bits; they come back as 30 and 40
    // in border.
    slot.size = (30u << 16) | 40u;
    slot.strength = 2;
    paint_slots::BaseRecord base;
    base.rect = F4{1, 2, 30, 40};
    std::vector<Instance> out;
    auto full = paint_slots::push_effect(out, slot, base, 0.5f, 1);
    EXPECT_FALSE(full.grouped);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].params, (F4{0, 12, 1, 0.5f}));
    EXPECT_EQ(out[0].border, (F4{30, 40, 0, 0}));
    out.clear();
    auto half = paint_slots::push_effect(out, slot, base, 0.5f, 0.5f);
    EXPECT_TRUE(half.grouped);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(half.index, 1u);
    EXPECT_EQ(out[0].kind(), render::LAYER);
    EXPECT_EQ(out[0].fill.w, 0.5f);
    // Inside the group the effect itself has no clip.
    EXPECT_EQ(out[1].clip, render::NO_CLIP);
    EXPECT_EQ(out[2].kind(), render::ScopeEnd);
}

// A rounded clip that lies wholly within the plain clip replaces it and its radii are packed into
// fade.w. If it is cut by the plain clip, the intersection is used and fade.w holds an ordinary
// fade.
TEST(PaintSlots, BackdropBlurUsesTheRoundedClipOnlyWhenItIsTheWholeClip) {
    paint_slots::BlurSlot slot{F4{0, 0, 40, 20}, F4{30, 4, 4, 4}, true};
    paint_slots::ClipRecord clip{F4{0, 0, 100, 100}, F4{}, F4{0, 0, 100, 100}};
    std::vector<Instance> out;
    paint_slots::RoundedClip inside{F4{10, 10, 50, 50}, F4{6, 6, 6, 6}};
    F4 edges = paint_slots::push_backdrop_blur(out, slot, clip, inside, 3, 2, 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].clip, inside.clip);
    EXPECT_EQ(out[0].fade.w, render::pack_clip_radii(inside.clip, inside.radii));
    EXPECT_EQ(out[0].radii.x, -30);
    EXPECT_EQ(out[0].params, (F4{6, 13, 0, 2}));
    EXPECT_EQ(edges, (F4{-10, -10, 10, 0.5f}));
    // Reaches 10 pixels past the plain clip at the left and top, so what remains is 0..50 on both
    // axes.
    paint_slots::RoundedClip overlapping{F4{-10, -10, 50, 50}, F4{6, 6, 6, 6}};
    out.clear();
    paint_slots::push_backdrop_blur(out, slot, clip, overlapping, 3, 2, 1);
    EXPECT_EQ(out[0].clip, (F4{0, 0, 50, 50}));
    EXPECT_EQ(out[0].fade.w, render::pack_fade(F4{}, clip.reference, out[0].clip).w);
}

// A selector's last segment names the highlight key; the segments before it must be found in the
// node's path, and an owner must be found there too. The bounds are the union of the boxes of the
// matching highlights.
TEST(HighlightBounds, UnionOfTheBoxesOfTheHighlightsASelectorNames) {
    using highlight_bounds::HighlightBox;
    using highlight_bounds::Rect;
    std::vector<types::Node> nodes(2);
    nodes[0].path = "app/results";
    nodes[1].parent = 0;
    nodes[1].path = "app/results/#3/row";
    auto spec = base::Rc<el::TextSpec>::make();
    auto match = text::span::TextHighlight::make(0, 3, Color{1, 1, 0, 1});
    match.key = "match";
    auto other = match;
    other.key = "other";
    auto plain = text::span::TextHighlight::make(4, 5, Color{1, 1, 0, 1});
    // The order matters: the boxes below refer to these highlights by index. The last one has no
    // key, so no selector here names it.
    spec.make_mut().highlights = {match, other, plain};
    nodes[1].text = spec;
    // Two line boxes of "match", one of each other highlight.
    auto boxes = [](std::size_t) {
        return std::vector<HighlightBox>{{0, Rect{10, 10, 20, 20}},
                                         {0, Rect{5, 30, 8, 40}},
                                         {1, Rect{0, 0, 100, 100}},
                                         {2, Rect{0, 0, 100, 100}}};
    };
    struct Case {
        std::optional<std::string_view> owner;
        std::string_view selector;
        std::optional<Rect> bounds;
    };
    // The smallest left and top and the largest right and bottom of the two "match" boxes.
    const std::optional<Rect> both = Rect{5, 10, 20, 40};
    const Case cases[] = {
        {std::nullopt, "match", both},
        {std::nullopt, "other", Rect{0, 0, 100, 100}},
        {std::nullopt, "row/match", both},         // scoped by the node's own key
        {std::nullopt, "results/row/match", both}, // positional segments are skipped
        {std::nullopt, "app/results/row/match", both},
        {std::nullopt, "sidebar/match", std::nullopt},
        {std::nullopt, "mat", std::nullopt},
        {std::nullopt, "match/row", std::nullopt},
        {"results", "match", both},
        {"results", "row/match", both},
        {"sidebar", "match", std::nullopt}, // the parent's path has no such segment
    };
    for (const Case& c : cases) {
        // Made anew for each case, since both are filled in by the call and must stay empty when
        // nothing matches.
        std::optional<std::size_t> first;
        std::optional<Rect> bounds;
        highlight_bounds::keyed_highlight_bounds(nodes, 1, c.owner, c.selector, first, bounds, boxes);
        EXPECT_EQ(bounds, c.bounds) << c.selector << " owner " << c.owner.value_or("-");
        EXPECT_EQ(first, c.bounds ? std::optional<std::size_t>(1) : std::nullopt) << c.selector;
    }
    std::optional<std::size_t> first;
    std::optional<Rect> bounds;
    highlight_bounds::keyed_highlight_bounds(nodes, 0, std::nullopt, "match", first, bounds, boxes);
    EXPECT_FALSE(first) << "a node without text adds nothing";
    EXPECT_FALSE(bounds);
}

} // namespace
} // namespace quarn::runtime

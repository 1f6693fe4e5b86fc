#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/glyph_cache.hpp"

#include <gtest/gtest.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "quarn/quarn/text/font_collection.hpp"
#include "quarn/quarn/text/ink.hpp"
#include "quarn/quarn/text/rasterize.hpp"
#include "quarn/quarn/text/tests/font_fixture.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::glyph_cache {
namespace {

constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* INTER = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// One face of a font file, as the text system holds it.
struct OneFace {
    font_collection::FontCollection fonts;
    const font_collection::Face* face = nullptr;
    explicit OneFace(const std::string& path) {
        fonts.register_file(path);
        for (auto id : fonts.family_ids())
            if (auto c = fonts.match(id, 400, false))
                face = c->face;
        EXPECT_TRUE(face) << path;
    }
    std::uint32_t glyph(char32_t c) const {
        hb_codepoint_t g = 0;
        hb_font_get_nominal_glyph(face->font, c, &g);
        return g;
    }
    RunFont run(float size, std::uint16_t brush = 0) const {
        RunFont r;
        r.face = face;
        r.size = size;
        r.brush = brush;
        return r;
    }
};

TEST(Subpixel, StepsShrinkAsTextGrows) {
    struct Case {
        float size;
        std::uint32_t steps;
    };
    for (const Case c : {Case{8, 5}, Case{11, 4}, Case{13, 3}, Case{26, 2}, Case{33.33f, 2}, Case{33.34f, 1},
                         Case{200, 1}, Case{0, 5}, Case{-4, 5}, Case{1, 5}})
        EXPECT_EQ(subpixel_steps(c.size), c.steps) << c.size;
}

TEST(Subpixel, PenSnapsDownToAStep) {
    struct Case {
        float size, pen;
        std::int32_t pixel;
        std::uint8_t step;
    };
    for (const Case c :
         {Case{13, 10.4f, 10, 20}, Case{13, 10.99f, 10, 40}, Case{13, 10.0f, 10, 0}, Case{8, -0.2f, -1, 48},
          Case{8, 3.5f, 3, 24}, Case{26, 7.75f, 7, 30}, Case{40, 7.9f, 7, 0},
          // Rounded to 1/256 first: a hair below a step counts as the step.
          Case{13, 10.6666f, 10, 40}}) {
        const Subpixel s = subpixel(c.size, c.pen);
        EXPECT_EQ(s.pixel_x, c.pixel) << c.size << " " << c.pen;
        EXPECT_EQ(s.step, c.step) << c.size << " " << c.pen;
    }
}

// The pen steps written out in real numbers: round to 1/256, snap down to 1/steps, split into
// pixel and step. The emitter works in integers; both must agree on every pen.
Subpixel subpixel_in_reals(float size, float pen) {
    const std::uint32_t steps = subpixel_steps(size);
    const double x = std::round(double{pen} * 256.0) / 256.0;
    const double snapped = std::floor(x * steps) / steps;
    double pixel = std::floor(snapped);
    auto step = static_cast<std::uint32_t>(std::round(steps * (snapped - pixel)));
    if (step >= steps) {
        step = 0;
        pixel += 1.0;
    }
    return {static_cast<std::int32_t>(pixel), static_cast<std::uint8_t>(step * (60 / steps))};
}

TEST(Subpixel, AgreesWithTheStepsInRealNumbers) {
    std::vector<float> pens;
    // Every 1/512 px over ±20 px (halfway points included), nudged either way by a hair.
    for (int i = -10240; i <= 10240; ++i) {
        const float p = static_cast<float>(i) / 512.0f;
        pens.insert(pens.end(), {p, std::nextafter(p, -1e9f), std::nextafter(p, 1e9f)});
    }
    // Far pens, up to where the whole-number steps hand over to the real-number ones.
    for (const float p : {1234.567f, -98765.43f, 1048575.9f, -2097151.7f, 4194303.5f, -4194303.5f, 4194304.0f,
                          -5000000.25f, 16777216.0f})
        pens.push_back(p);
    for (const float size : {8.0f, 11.0f, 13.0f, 26.0f, 40.0f}) {
        for (const float pen : pens) {
            const Subpixel want = subpixel_in_reals(size, pen);
            const Subpixel got = subpixel(size, pen);
            ASSERT_EQ(got.pixel_x, want.pixel_x) << size << " " << pen;
            ASSERT_EQ(got.step, want.step) << size << " " << pen;
        }
    }
}

TEST(Darkening, GrowsWithSizeUpToACap) {
    EXPECT_DOUBLE_EQ(darkening(26), 26 * 0.0058);
    EXPECT_NEAR(darkening(26), 0.1508, 1e-12);
    EXPECT_EQ(darkening(60), static_cast<double>(0.3f));
}

TEST(InkLevels, FromLuminance) {
    using color::Color;
    struct Case {
        Color c;
        std::uint8_t level;
    };
    for (const Case c :
         {Case{{1, 1, 1, 1}, 4}, Case{{0, 0, 0, 1}, 0}, Case{{1, 0, 0, 1}, 1}, Case{{0, 1, 0, 1}, 3},
          Case{{0, 0, 1, 1}, 0}, Case{{2, 2, 2, 1}, 4}, Case{{-1, 0, 0, 1}, 0}})
        EXPECT_EQ(ink::ink_level(c.c), c.level) << c.c.hex();
    std::vector<std::uint8_t> levels{9, 9, 9, 9};
    span::TextSpan red, plain;
    red.color = Color{1, 0, 0, 1};
    const span::TextSpan spans[] = {red, plain};
    glyph_ink_levels(levels, Color{1, 1, 1, 1}, spans);
    EXPECT_EQ(levels, (std::vector<std::uint8_t>{4, 1, 4}));
}

TEST(GlyphCache, ASpaceIsCachedBlankAndNeverRasterisedAgain) {
    OneFace f(DEJAVU);
    GlyphCache cache;
    std::vector<GlyphQuad> out;
    for (int i = 0; i < 3; ++i) {
        const EmitOutcome o = cache.emit(f.run(13), f.glyph(U' '), 5.0f, 20.0f, 0, 1.0f, out);
        EXPECT_EQ(o.kind, EmitKind::Blank);
    }
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(cache.atlas().glyphs.size(), 1u);
    EXPECT_FALSE(cache.atlas().glyphs.begin()->slot);
    EXPECT_EQ(cache.atlas().placements(), 0u);
}

TEST(GlyphCache, GlyphsArePlacedOnceAndReused) {
    OneFace f(DEJAVU);
    GlyphCache cache;
    std::vector<GlyphQuad> out;
    const std::uint32_t h = f.glyph(U'H');
    const EmitOutcome first = cache.emit(f.run(13, 1), h, 10.4f, 20.6f, 7, 1.0f, out);
    ASSERT_EQ(first.kind, EmitKind::Placed);
    EXPECT_EQ(first.step, 20);
    ASSERT_EQ(out.size(), 1u);
    const GlyphQuad q = out[0];
    EXPECT_EQ(q.x, 10.0f + static_cast<float>(first.slot.left));
    EXPECT_EQ(q.y, 21.0f - static_cast<float>(first.slot.top));
    EXPECT_EQ(q.w, static_cast<float>(first.slot.w));
    EXPECT_EQ(q.u, static_cast<float>(first.slot.x));
    EXPECT_EQ(q.text_offset, 7u);
    EXPECT_EQ(q.brush, 1);
    EXPECT_EQ(q.image, 0u);
    // Cap height of DejaVu at 13 px is about 9.5 px, and darkening adds a little.
    EXPECT_GE(first.slot.top, 9);
    EXPECT_LE(first.slot.top, 11);

    // The same step again: a hit, nothing placed.
    const EmitOutcome again = cache.emit(f.run(13, 1), h, 30.35f, 20.6f, 0, 1.0f, out);
    EXPECT_EQ(again.kind, EmitKind::Placed);
    EXPECT_EQ(again.slot, first.slot);
    EXPECT_EQ(out[1].x, 30.0f + static_cast<float>(first.slot.left));
    EXPECT_EQ(cache.atlas().placements(), 1u);
    // Another step, another scale: each its own coverage. Another ink level: the same one, as
    // light text is darkened no more than dark.
    cache.emit(f.run(13, 1), h, 10.8f, 20.6f, 0, 1.0f, out);
    cache.ink_levels() = {0, 4};
    cache.emit(f.run(13, 1), h, 10.4f, 20.6f, 0, 1.0f, out);
    cache.emit(f.run(13, 1), h, 10.4f, 20.6f, 0, 2.0f, out);
    EXPECT_EQ(cache.atlas().placements(), 3u);
    EXPECT_EQ(cache.atlas().glyphs.size(), 3u);
}

TEST(GlyphCache, AQuadOnPageTwoCountsItsPageInV) {
    const GlyphQuad q = atlas_quad({17, 4, 8, 9, -1, 7, 2}, 100, 50.4f, 3, 2);
    EXPECT_EQ(q.v, 4100.0f);
    EXPECT_EQ(q.u, 17.0f);
    EXPECT_EQ(q.x, 99.0f);
    EXPECT_EQ(q.y, 43.0f);
}

TEST(GlyphCache, AColourEmojiBecomesAStraightAlphaImage) {
    OneFace f(EMOJI);
    GlyphCache cache;
    std::vector<GlyphQuad> out;
    const std::uint32_t g = f.glyph(U'\U0001F600');
    ASSERT_NE(g, 0u);
    const EmitOutcome o = cache.emit(f.run(26), g, 10.3f, 40.0f, 5, 1.0f, out);
    EXPECT_EQ(o.kind, EmitKind::Other);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].image, 1u);
    EXPECT_EQ(out[0].u, 0.0f);
    EXPECT_EQ(out[0].text_offset, 5u);
    const auto& im = cache.color().image(1);
    ASSERT_TRUE(im);
    // The strike is scaled to the text: about 26 px.
    EXPECT_GE(im->width, 24u);
    EXPECT_LE(im->width, 34u);
    EXPECT_EQ(out[0].w, static_cast<float>(im->width));
    EXPECT_EQ(im->rgba.size(), std::size_t{im->width} * im->height * 4);
    EXPECT_EQ(cache.color().total_bytes(), im->rgba.size());
    // Straight alpha: an opaque face with transparent corners, and colour kept at the edge
    // where alpha is partial (premultiplied data would darken it towards black).
    EXPECT_EQ(im->rgba[3], 0);
    const std::size_t centre = (std::size_t{im->height / 2} * im->width + im->width / 2) * 4;
    EXPECT_EQ(im->rgba[centre + 3], 255);
    bool partial_bright = false;
    for (std::size_t i = 0; i < im->rgba.size(); i += 4)
        if (im->rgba[i + 3] > 0 && im->rgba[i + 3] < 128 && std::max(im->rgba[i], im->rgba[i + 1]) > 150)
            partial_bright = true;
    EXPECT_TRUE(partial_bright);
    // The next emission reuses the image; the atlas holds nothing for it.
    cache.emit(f.run(26), g, 50.0f, 40.0f, 0, 1.0f, out);
    EXPECT_EQ(out.back().image, 1u);
    EXPECT_EQ(cache.color().size(), 1u);
    EXPECT_EQ(cache.atlas().placements(), 0u);
}

TEST(GlyphCache, ColourLayersUseTheirPaletteAndAGreyForeground) {
    OneFace f(test::fixture("colr_layers.ttf"));
    ASSERT_TRUE(f.face->color);
    GlyphCache cache;
    std::vector<GlyphQuad> out;
    // A 0..800 red square under a 200..600 text-colour square, at 10 px: 8 × 8 pixels.
    const EmitOutcome o = cache.emit(f.run(10), f.glyph(U'A'), 3.0f, 20.0f, 0, 1.0f, out);
    EXPECT_EQ(o.kind, EmitKind::Other);
    ASSERT_EQ(out.size(), 1u);
    const auto& im = cache.color().image(out[0].image);
    ASSERT_TRUE(im);
    EXPECT_EQ(im->width, 8u);
    EXPECT_EQ(im->height, 8u);
    EXPECT_EQ(out[0].x, 3.0f);
    EXPECT_EQ(out[0].y, 12.0f);
    auto px = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &im->rgba[(std::size_t{y} * im->width + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(px(4, 4), (std::array<int, 4>{128, 128, 128, 255}));
}

TEST(ColorGlyphs, TrimAboveSixteenMiBDropsIdleImagesAndRenumbers) {
    using namespace color_glyphs;
    ColorGlyphs c;
    auto image = [](std::uint32_t side) {
        auto im = std::make_shared<ColorImage>();
        im->width = im->height = side;
        im->rgba.assign(std::size_t{side} * side * 4, 1);
        return im;
    };
    auto key = [](std::uint32_t g) { return ColorKey{1, 0, 0, g, 0}; };
    // 5 × 4 MiB, all used this frame: the trim keeps everything and clears the marks.
    for (std::uint32_t g = 1; g <= 5; ++g)
        c.add(key(g), 0, 0, image(1024));
    c.trim();
    EXPECT_EQ(c.size(), 5u);
    // Only glyphs 2 and 5 drawn in the next frame: the others go, the two are renumbered 1, 2.
    const ColorImageRc second = c.image(c.use(key(2))->image);
    const ColorImageRc fifth = c.image(c.use(key(5))->image);
    c.trim();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c.total_bytes(), 2u * 4 * 1024 * 1024);
    const ColorEntry* e2 = c.use(key(2));
    const ColorEntry* e5 = c.use(key(5));
    ASSERT_TRUE(e2 && e5);
    EXPECT_NE(e2->image, e5->image);
    EXPECT_EQ(c.image(e2->image), second);
    EXPECT_EQ(c.image(e5->image), fifth);
    EXPECT_EQ(std::max(e2->image, e5->image), 2u);
    EXPECT_FALSE(c.use(key(1)));
    // Below the limit nothing is dropped, used or not.
    c.trim();
    c.trim();
    EXPECT_EQ(c.size(), 2u);
}

// Coverage of a glyph with chosen flags, for comparing renderings.
struct Mask {
    std::vector<std::uint8_t> px;
    std::uint32_t w = 0, h = 0;
    std::int32_t left = 0, top = 0;
    std::uint32_t ink() const {
        std::uint32_t s = 0;
        for (auto b : px)
            s += b;
        return s;
    }
    std::uint8_t row_max(std::uint32_t r) const {
        return *std::max_element(px.begin() + std::ptrdiff_t{r} * w, px.begin() + std::ptrdiff_t{r + 1} * w);
    }
};
Mask render(Rasterizer& r, const OneFace& f, char32_t c, float size, std::uint8_t flags, double dark = 0,
            std::uint8_t synth = 0, float offset = 0) {
    grid_fit::FitMetricsCache fit;
    GlyphRequest req;
    req.face = f.face;
    req.glyph = f.glyph(c);
    req.size = size;
    req.render_flags = flags;
    req.darkening = dark;
    req.synthesis = synth;
    req.offset = offset;
    Mask m;
    bool failed = false;
    m.px = r.coverage(req, fit, m.w, m.h, m.left, m.top, failed);
    EXPECT_FALSE(failed);
    return m;
}

TEST(Rasterize, DarkeningBoldSlantOffsetAndFitChangeTheCoverage) {
    OneFace f(DEJAVU);
    Rasterizer r;
    const Mask plain = render(r, f, U'l', 13, 0);
    ASSERT_FALSE(plain.px.empty());
    EXPECT_GT(render(r, f, U'l', 13, DARKEN, 0.2).ink(), plain.ink());
    EXPECT_GT(render(r, f, U'l', 13, 0, 0, SYNTHETIC_BOLD).ink(), plain.ink());
    // Slanted: the top leans right, so the box is wider and its left edge no further left.
    const Mask slant = render(r, f, U'l', 13, 0, 0, SYNTHETIC_SLANT);
    EXPECT_GT(slant.w, plain.w);
    EXPECT_GE(slant.left, plain.left);
    // Half a pixel to the right: the same ink, spread differently.
    const Mask half = render(r, f, U'l', 13, 0, 0, 0, 0.5f);
    EXPECT_NEAR(double(half.ink()), double(plain.ink()), plain.ink() * 0.02);
    EXPECT_NE(half.px, plain.px);
    // Flattened curves: chords a fifth of a pixel inside the curve at most, so the same box and
    // nearly the same ink (the counter of o shrinks a little).
    const Mask o = render(r, f, U'o', 13, 0), flat = render(r, f, U'o', 13, FLATTEN);
    EXPECT_NE(flat.px, o.px);
    EXPECT_EQ(flat.w, o.w);
    EXPECT_NEAR(double(flat.ink()), double(o.ink()), o.ink() * 0.1);
}

TEST(Rasterize, GridFitPutsTheXHeightOnAWholePixel) {
    OneFace f(DEJAVU);
    Rasterizer r;
    // The top of o lies at 6.72 px at 12 px; fitted, it reaches 7 and its top row inks fully.
    const Mask loose = render(r, f, U'o', 12, 0), fitted = render(r, f, U'o', 12, GRID_FIT);
    EXPECT_EQ(fitted.top, 7);
    EXPECT_GT(fitted.row_max(0), loose.row_max(0));
    EXPECT_GE(fitted.row_max(0), 200);
    // 12.5 px is never fitted; CFF outlines neither.
    EXPECT_EQ(render(r, f, U'o', 12.5f, GRID_FIT).px, render(r, f, U'o', 12.5f, 0).px);
    OneFace cff(INTER);
    EXPECT_EQ(render(r, cff, U'o', 12, GRID_FIT).px, render(r, cff, U'o', 12, 0).px);
}

TEST(Rasterize, CffFacesAreMeasuredOnceAndRememberedAsUnfit) {
    OneFace cff(INTER);
    Rasterizer r;
    grid_fit::FitMetricsCache fit;
    GlyphRequest req;
    req.face = cff.face;
    req.glyph = cff.glyph(U'o');
    req.size = 12;
    req.render_flags = GRID_FIT;
    std::uint32_t w, h;
    std::int32_t left, top;
    bool failed = false;
    r.coverage(req, fit, w, h, left, top, failed);
    EXPECT_EQ(fit.size(), 1u);
    int measured = 0;
    const auto& m = fit.get({cff.face->blob_id, cff.face->index, 0}, [&] {
        ++measured;
        return std::optional<grid_fit::GridFitMetrics>{};
    });
    EXPECT_FALSE(m);
    EXPECT_EQ(measured, 0);
}

TEST(GlyphCache, AFullAtlasIsRetriedNotCached) {
    OneFace f(DEJAVU);
    GlyphCache cache;
    for (int i = 0; i < 8; ++i) {
        std::vector<std::uint8_t> big(std::size_t{atlas::MAX_SIDE} * atlas::MAX_SIDE, 1);
        ASSERT_TRUE(cache.atlas().insert(big, atlas::MAX_SIDE, atlas::MAX_SIDE, 0, 0));
    }
    std::vector<GlyphQuad> out;
    EXPECT_EQ(cache.emit(f.run(13), f.glyph(U'a'), 1, 20, 0, 1, out).kind, EmitKind::Other);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(cache.atlas().glyphs.empty());
    cache.begin_frame(0);
    EXPECT_EQ(cache.emit(f.run(13), f.glyph(U'a'), 1, 20, 0, 1, out).kind, EmitKind::Placed);
}

} // namespace
} // namespace quarn::text::glyph_cache

namespace quarn::text::text_system {
namespace {

TEST(TextSystemGlyphs, BeginFramePinnedKeepsPinnedPagesInUse) {
    static const auto dir = quarn::testing::fonts::use_standard_fonts();
    TextSystem sys({}, default_families());
    std::vector<std::uint8_t> big(std::size_t{atlas::MAX_SIDE} * atlas::MAX_SIDE, 1);
    sys.atlas().insert(big, atlas::MAX_SIDE, atlas::MAX_SIDE, 0, 0);
    sys.atlas().insert(big, atlas::MAX_SIDE, atlas::MAX_SIDE, 0, 0);
    sys.begin_frame_pinned(0);
    sys.begin_frame_pinned(0b10);
    EXPECT_FALSE(sys.atlas().page_state(0).used_now);
    EXPECT_TRUE(sys.atlas().page_state(1).used_now);
    // The oldest page is not pinned, so room comes from it.
    EXPECT_EQ(sys.atlas().insert(big, atlas::MAX_SIDE, atlas::MAX_SIDE, 0, 0)->page, 0);
    // A text system starts with darkening, flattening and grid fitting on.
    EXPECT_EQ(sys.glyphs().render_flags(),
              glyph_cache::DARKEN | glyph_cache::FLATTEN | glyph_cache::GRID_FIT);
}

} // namespace
} // namespace quarn::text::text_system

namespace quarn::text::glyph_cache {
namespace {

TEST(Rasterize, EveryGlyphOfAFontRasterisesWithEveryOption) {
    OneFace f(DEJAVU);
    Rasterizer r;
    grid_fit::FitMetricsCache fit;
    const unsigned count = hb_face_get_glyph_count(f.face->face);
    ASSERT_GT(count, 1000u);
    for (std::uint8_t synth :
         {std::uint8_t{0}, SYNTHETIC_BOLD, std::uint8_t{SYNTHETIC_BOLD | SYNTHETIC_SLANT}}) {
        std::size_t inked = 0;
        for (unsigned g = 0; g < count; ++g) {
            GlyphRequest req;
            req.face = f.face;
            req.glyph = g;
            req.size = 12;
            req.offset = 0.25f;
            req.darkening = darkening(12);
            req.synthesis = synth;
            req.render_flags = ALL_RENDER_FLAGS;
            std::uint32_t w = 0, h = 0;
            std::int32_t left = 0, top = 0;
            bool failed = false;
            const auto mask = r.coverage(req, fit, w, h, left, top, failed);
            ASSERT_FALSE(failed) << g;
            ASSERT_EQ(mask.size(), std::size_t{w} * h) << g;
            inked += !mask.empty();
        }
        EXPECT_GT(inked, count * 9 / 10) << int(synth);
    }
}

TEST(GlyphCache, GlyphsTooLargeForAPageDrawNothingAndAreNotCached) {
    OneFace f(DEJAVU);
    GlyphCache cache;
    std::vector<GlyphQuad> out;
    EXPECT_EQ(cache.emit(f.run(3000), f.glyph(U'W'), 0, 0, 0, 1, out).kind, EmitKind::Other);
    EXPECT_EQ(cache.emit(f.run(1000), f.glyph(U'W'), 0, 0, 0, 3, out).kind, EmitKind::Other);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(cache.atlas().glyphs.empty());
    // A glyph id the font doesn't have can't be read: nothing drawn, tried again next time.
    EXPECT_EQ(cache.emit(f.run(13), 60000, 0, 0, 0, 1, out).kind, EmitKind::Other);
    EXPECT_TRUE(cache.atlas().glyphs.empty());
}

} // namespace
} // namespace quarn::text::glyph_cache

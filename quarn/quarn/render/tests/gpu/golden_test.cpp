// One reviewed picture per group of instance kinds, drawn at 256 × 256.

#include <gtest/gtest.h>

#include <cmath>

#include "harness.hpp"
#include "quarn/quarn/runtime/paint/blend.hpp"
#include "quarn/quarn/runtime/paint/shadow_paint.hpp"
#include "quarn/quarn/runtime/paint/shape_paint.hpp"

namespace {

using namespace harness;
using quarn::gpu::Format;

// Builds lists of instances, by hand or through the paint helpers, and compares each rendered list
// with a stored picture of the same name. A test fills a Frame, and check draws it with a new
// renderer over an off-white background, so no state passes between pictures. Instances are
// painted in list order, later ones on top. Glyph and image pages are filled on the CPU and marked
// dirty so that they get uploaded. Most shapes stand apart, so a difference points to one case.
constexpr uint32_t SIZE = 256;

F4 colour(float r, float g, float b, float a = 1) {
    return quarn::runtime::blend::premul({r, g, b, a}, false, 1);
}

// The kind travels as a float in params.y. A caller that later assigns the whole of params has to
// write the kind again.
Instance box(int kind, F4 rect, F4 fill, F4 radii = {}) {
    Instance i;
    i.rect = rect;
    i.radii = radii;
    i.fill = fill;
    i.params.y = float(kind);
    return i;
}

// The format goes to both the renderer and the target, which must agree.
void check(const std::string& name, Frame& frame, Format format = Format::Rgba8Srgb) {
    Renderer renderer(gpu().device, format);
    const auto pixels = render(renderer, frame, SIZE, SIZE, format, colour(0.9f, 0.9f, 0.88f));
    expect_golden(name, pixels, SIZE, SIZE);
}

TEST(Golden, RectsBordersAndDashedRings) {
    Frame f;
    auto& l = f.instances;
    l.push_back(box(0, {16, 16, 100, 60}, colour(0.8f, 0.1f, 0.1f), {12, 12, 12, 12}));
    // Radii of 100 on a box 40 high have to be cut down to 20, half the height, to give the
    // capsule.
    l.push_back(box(0, {136, 16, 104, 40}, colour(0.1f, 0.6f, 0.2f), {100, 100, 100, 100})); // a capsule
    Instance ring = box(0, {16, 92, 100, 60}, colour(0.95f, 0.95f, 1), {8, 8, 8, 8});
    ring.border = colour(0.1f, 0.1f, 0.4f);
    // For this kind and for the dashed one, params.x is the border's width.
    ring.params.x = 4;
    l.push_back(ring);
    l.push_back(box(0, {136, 92, 104, 60}, colour(0.9f, 0.5f, 0.1f, 0.7f), {0, 24, 4, 36}));
    Instance soft = box(0, {140, 64, 96, 20}, colour(0.2f, 0.2f, 0.2f), {4, 4, 4, 4});
    soft.params.z = 3;
    l.push_back(soft);
    Instance dashed = box(10, {16, 170, 110, 70}, colour(0.1f, 0.3f, 0.9f), {16, 16, 16, 16});
    dashed.border = colour(0.6f, 0.1f, 0.6f);
    dashed.params.x = 3;
    // Dash and gap lengths, 10 and 6 pixels. The square ring below also sets uv.z, which stays 0
    // here.
    dashed.uv = {10, 6, 0, 0};
    l.push_back(dashed);
    Instance square = box(10, {146, 176, 90, 60}, colour(0.1f, 0.1f, 0.1f));
    square.border = colour(0.1f, 0.1f, 0.1f);
    square.params.x = 2;
    square.uv = {5, 5, 2.5f, 0};
    l.push_back(square);
    check("rects_borders_dashed_rings", f);
}

TEST(Golden, ShadowsWithHoleAndBands) {
    using namespace quarn::runtime::shadow_paint;
    Frame f;
    auto& l = f.instances;
    // A banded shadow under a card that covers its middle.
    ShadowContext card;
    card.origin[0] = 20;
    card.origin[1] = 20;
    card.size[0] = 130;
    card.size[1] = 110;
    card.radii = {10, 10, 10, 10};
    card.outline_radii = {10, 10, 10, 10};
    // Goes with an opaque cover: the white card pushed next has the same rect and radii and hides
    // the middle. It must come after the shadow in the list to do so.
    card.ring = true;
    push_shadow(l, {0, 6, 24, 0}, {0, 0, 0, 0.6f}, card);
    l.push_back(box(0, {20, 20, 130, 110}, colour(1, 1, 1), {10, 10, 10, 10}));
    // A shadow with a clear hole where a translucent node sits.
    ShadowContext glass;
    glass.origin[0] = 170;
    glass.origin[1] = 30;
    glass.size[0] = 64;
    glass.size[1] = 64;
    glass.radii = {14, 14, 14, 14};
    // Nothing is drawn over this one, so the background must show through the hole, whose radius
    // equals the node's.
    glass.cut_out = true;
    glass.cut_out_radius = 14;
    push_shadow(l, {4, 8, 16, 2}, {0.1f, 0, 0.3f, 0.8f}, glass);
    // Inset shadows, blurred and hard.
    Instance inset = box(3, {24, 160, 90, 70}, colour(0, 0, 0, 0.7f), {12, 12, 12, 12});
    // Replaces all of params, so the 3 in second place repeats the kind. The third value is the
    // blur, 6 here and 0 for the hard shadow; uv holds the offset.
    inset.params = {2, 3, 6, 0};
    inset.uv = {3, 4, 0, 0};
    l.push_back(inset);
    Instance hard = box(3, {140, 160, 90, 70}, colour(0.2f, 0, 0, 0.7f), {20, 4, 20, 4});
    hard.params = {6, 3, 0, 0};
    hard.uv = {-4, 2, 0, 0};
    l.push_back(hard);
    check("shadows_hole_bands", f);
}

// Glyph stand-ins: a ring, a bar and a wedge drawn into the atlas.
void draw_glyphs(GlyphPage& page, int variant) {
    auto set = [&](int x, int y, float v) {
        // Coverage is clamped to 0..1 and rounded to a byte: 0.5 becomes 128.
        page.pixels[size_t(y) * GLYPH_PAGE + x] = uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            // Measured from the pixel's centre to the cell's centre at (12, 12). Variant 0 is a
            // ring of radius 8 that fades out over 2.5 pixels; variant 1 has radius 5 and fades
            // over 1, so a glyph read from the wrong page is seen at once.
            const float d = std::hypot(x + 0.5f - 12, y + 0.5f - 12);
            set(x, y, variant == 0 ? 1.0f - std::fabs(d - 8) / 2.5f : 1.0f - std::fabs(d - 5));
            set(32 + x, y, (x > 9 && x < 15) || y < 5 ? 1.0f : 0.0f);
            set(64 + x, y, float(x) / 23.0f * (y < x ? 1.0f : 0.0f));
        }
    // Without these marks the pixels would stay on the CPU. The end row is exclusive: rows 0 to 23
    // were written.
    page.dirty = true;
    page.dirty_begin = 0;
    page.dirty_end = 24;
}

TEST(Golden, GlyphsPlainScaledTurnedAndOverflow) {
    Frame f;
    draw_glyphs(f.atlas.main, 0);
    f.atlas.overflow.resize(1);
    draw_glyphs(f.atlas.overflow[0], 1);
    auto glyph = [](float x, float y, float u, F4 c) {
        return quarn::runtime::blend::glyph({{x, y, 24, 24}, u, 0}, c, NO_CLIP, {});
    };
    auto& l = f.instances;
    for (int i = 0; i < 3; ++i)
        l.push_back(glyph(16 + 32.0f * i, 16, 32.0f * i, colour(0.1f, 0.1f, 0.1f)));
    Instance heavy = glyph(112, 16, 0, colour(0.7f, 0.1f, 0.1f));
    // An exponent below 1 thickens soft edges: coverage 0.25 becomes 0.5.
    heavy.params.w = 0.5f; // coverage exponent
    l.push_back(heavy);
    Instance scaled = glyph(16, 56, 0, colour(0.1f, 0.3f, 0.8f));
    scaled.rect = {16, 56, 72, 72};
    // The size read from the atlas, given apart from the size drawn: 24 pixels spread over 72 is
    // three times as large. The bar below is stretched unevenly, 2 × across and 4 × down.
    scaled.uv.z = scaled.uv.w = 24;
    l.push_back(scaled);
    Instance bar = glyph(112, 56, 32, colour(0.1f, 0.5f, 0.2f));
    bar.rect = {112, 56, 48, 96};
    bar.uv.z = bar.uv.w = 24;
    l.push_back(bar);
    Instance turned = glyph(190, 70, 64, colour(0.5f, 0.1f, 0.6f));
    turned.rect = {180, 60, 48, 48};
    turned.uv.z = turned.uv.w = 24;
    // Sets the turn. The wedge is lopsided, so a turn the wrong way would show.
    turned.params.x = 0.7f;
    l.push_back(turned);
    // Main-page, overflow and main-page glyphs in a row.
    for (int i = 0; i < 6; ++i) {
        // Shapes repeat every three and pages every two, so the six cover each shape on each page:
        // the ring is at 0 from the main page and at 3 from the overflow page. Every neighbour is
        // on the other page, so the order must survive the changes of page.
        Instance g = glyph(16 + 36.0f * i, 180, 32.0f * (i % 3), colour(0.1f, 0.1f, 0.1f));
        if (i % 2 == 1)
            g.params.z = 1; // first overflow page
        l.push_back(g);
    }
    Instance clipped = glyph(16, 220, 0, colour(0.8f, 0.4f, 0));
    // A clip is left, top, right, bottom, not a size: 14 of the glyph's 24 columns remain.
    clipped.clip = {16, 220, 30, 256};
    l.push_back(clipped);
    check("glyphs_plain_scaled_turned_overflow", f);
}

TEST(Golden, StrokesAndTriangles) {
    using namespace quarn::runtime::shape_paint;
    Frame f;
    std::vector<ShapePart> parts;
    Fill star;
    for (int i = 0; i < 10; ++i) {
        // Steps of 36 degrees from -90, so the first point is straight up, with y growing
        // downwards. Odd points are pulled in to radius 0.4.
        const float a = float(i) * 0.6283185f - 1.5707964f;
        const float r = i % 2 ? 0.4f : 1.0f;
        star.points.push_back({r * std::cos(a), r * std::sin(a)});
    }
    star.colour = {0.9f, 0.7f, 0.1f, 1};
    parts.push_back(star);
    parts.push_back(Stroke{star.points, {0.3f, 0.2f, 0, 1}, 2.5f, true, false});
    // The star is in units around its centre: scaled by 56 and moved to (70, 70), it spans 14 to
    // 126 from top tip down to the circle's bottom.
    push_shape(f.instances, parts, {70, 70}, {56, 56}, false, NO_CLIP, {}, 1, 1);
    std::vector<ShapePart> lines;
    // The next line has the same zigzag with the last flag off, so the two show what round ends
    // and joins change.
    lines.push_back(Stroke{{{0, 0}, {40, 30}, {80, 0}, {120, 30}}, {0.1f, 0.2f, 0.7f, 1}, 8, false, true});
    lines.push_back(Stroke{{{0, 50}, {40, 80}, {80, 50}, {120, 80}}, {0.7f, 0.1f, 0.2f, 1}, 8, false, false});
    // Thinner than a pixel, so it must come out faint rather than vanish.
    lines.push_back(Stroke{{{0, 100}, {120, 110}}, {0, 0, 0, 1}, 0.5f, false, false});
    // Both points are the same, which gives the stroke no direction; round ends must still leave a
    // dot.
    lines.push_back(Stroke{{{60, 125}, {60, 125}}, {0, 0.5f, 0, 1}, 10, false, true}); // a dot
    push_shape(f.instances, lines, {128, 20}, {1, 1}, false, NO_CLIP, {}, 1, 1);
    std::vector<ShapePart> concave;
    // A U shape: triangles fanned from the first corner would spill into the notch. At 0.8 alpha,
    // triangles that overlap would show as darker patches.
    concave.push_back(Fill{{{0, 0}, {100, 0}, {100, 80}, {60, 80}, {60, 30}, {40, 30}, {40, 80}, {0, 80}},
                           {0.2f, 0.6f, 0.6f, 0.8f}});
    push_shape(f.instances, concave, {20, 160}, {1, 1}, false, NO_CLIP, {}, 1, 1);
    check("strokes_triangles", f);
}

Frame image_frame() {
    Frame f;
    // Page 0 straight alpha, page 1 premultiplied; the same 16 × 16 picture on both.
    for (int p = 0; p < 2; ++p) {
        ImagePage page;
        page.width = page.height = 16;
        page.pixels.resize(16 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                uint8_t* px = &page.pixels[(y * 16 + x) * 4];
                // Four alpha areas: 1 and 0.5 across, and a quarter of each in the last four rows,
                // so 0.125 is the lowest.
                const float a = (x < 8 ? 1.0f : 0.5f) * (y < 12 ? 1.0f : 0.25f);
                const float r = float(x) / 15, g = float(y) / 15, b = (x + y) % 4 < 2 ? 1.0f : 0.2f;
                // Only page 1 has its colours multiplied: full red at alpha 0.5 is stored as 255
                // on page 0 and 128 on page 1.
                const float k = p == 1 ? a : 1.0f;
                px[0] = uint8_t(r * k * 255 + 0.5f);
                px[1] = uint8_t(g * k * 255 + 0.5f);
                px[2] = uint8_t(b * k * 255 + 0.5f);
                px[3] = uint8_t(a * 255 + 0.5f);
            }
        page.dirty = true;
        page.dirty_end = 16;
        f.images.push_back(page);
    }
    auto image = [](int page, F4 rect, F4 radii, float opacity) {
        // The fill gives only the opacity, in its alpha; the colour comes from the page.
        Instance i = box(7, rect, {0, 0, 0, opacity}, radii);
        i.uv = {0, 0, 16, 16};
        i.params.x = float(page);
        // Tells the renderer that the page is already premultiplied. Without it, page 1 would be
        // multiplied twice and look darker than page 0.
        i.params.z = page == 1 ? 1.0f : 0.0f;
        return i;
    };
    for (int p = 0; p < 2; ++p) {
        // One row per page with the same three images: actual size, six times as large, and
        // stretched 5 × by 6 × with round corners at 0.6 opacity. The two rows should look alike.
        const float y = 16 + 120.0f * p;
        f.instances.push_back(image(p, {16, y, 16, 16}, {}, 1));
        f.instances.push_back(image(p, {48, y, 96, 96}, {}, 1));
        f.instances.push_back(image(p, {160, y, 80, 96}, {20, 20, 20, 20}, 0.6f));
    }
    return f;
}

TEST(Golden, ImagesStraightAndPremultiplied) {
    Frame f = image_frame();
    check("images_straight_premultiplied", f);
}

TEST(Golden, ImagesOnALinearTarget) {
    Frame f = image_frame();
    // A Unorm target does no sRGB encoding on write, so the same frame needs its own picture.
    check("images_unorm_target", f, Format::Rgba8Unorm);
}

TEST(Golden, Gradients) {
    Frame f;
    auto& l = f.instances;
    Instance vertical = box(4, {16, 16, 100, 100}, colour(0.9f, 0.2f, 0.1f), {16, 16, 16, 16});
    // In kind 4, uv holds the second colour and not a place in a texture.
    vertical.uv = colour(0.1f, 0.2f, 0.9f);
    l.push_back(vertical);
    Instance border = box(4, {140, 16, 100, 100}, colour(1, 1, 1), {10, 10, 10, 10});
    border.params.x = 6;
    border.border = colour(0.9f, 0.7f, 0);
    border.uv = colour(0, 0.5f, 0.2f);
    l.push_back(border);
    // An angled linear gradient in two stop segments, the first open below, the second above.
    for (int s = 0; s < 2; ++s) {
        Instance seg =
            box(11, {16, 136, 100, 100}, s == 0 ? colour(1, 1, 0) : colour(0, 0.8f, 0.8f), {8, 8, 8, 8});
        seg.border = s == 0 ? colour(0, 0.8f, 0.8f) : colour(0.3f, 0, 0.6f);
        // params.x and params.w are where the segment starts and ends. Adding 2 marks an end where
        // the segment stops, here the joint at 0.5: the first runs 0 to 2.5 and the second 2.5 to
        // 1. The unmarked ends carry on past their stop.
        seg.params.x = s == 0 ? 0.0f : 2.5f;
        seg.params.w = s == 0 ? 0.5f + 2.0f : 1.0f;
        // Progress per pixel in x and y: 100 × 0.005 + 100 × 0.005 = 1 from corner to corner.
        seg.uv = {0.005f, 0.005f, 0, 0};
        l.push_back(seg);
    }
    Instance radial = box(11, {140, 136, 100, 100}, colour(1, 0.9f, 0.6f), {50, 50, 50, 50});
    radial.border = colour(0.6f, 0.1f, 0.1f);
    radial.params.x = 0;
    radial.params.w = 1;
    // Centre and radii in the box's own pixels; the nonzero last pair is what sets this apart from
    // the linear ones, which leave it 0.
    radial.uv = {50, 50, 50, 50};
    l.push_back(radial);
    Instance step = box(11, {119, 16, 18, 100}, colour(0, 0, 0), {});
    step.border = colour(1, 1, 1);
    // Start and end are equal, so the range has no length to divide by; the colour must switch
    // halfway down, 50 pixels into the box.
    step.params.x = step.params.w = 0.5f; // a hard step
    step.uv = {0, 1.0f / 100, 0, 0};
    l.push_back(step);
    check("gradients", f);
}

TEST(Golden, ClipsFadesAndContinuousCorners) {
    Frame f;
    auto& l = f.instances;
    Instance clipped = box(0, {16, 16, 100, 100}, colour(0.2f, 0.4f, 0.8f));
    clipped.clip = {30, 30, 100, 80};
    l.push_back(clipped);
    Instance faded = box(0, {136, 16, 104, 100}, colour(0.8f, 0.2f, 0.3f));
    faded.clip = {136, 16, 240, 116};
    faded.fade = pack_fade({20, 0, 0, 30}, faded.clip, faded.clip);
    l.push_back(faded);
    Instance partly = box(0, {136, 124, 104, 20}, colour(0.1f, 0.1f, 0.1f));
    partly.clip = {150, 124, 240, 144};
    // The 40-pixel ramp is measured from 136 but the clip begins at 150, so the first visible
    // column is already 14 / 40 = 0.35 of the way up.
    partly.fade = pack_fade({40, 0, 0, 0}, {136, 124, 240, 144}, partly.clip); // ramp starts outside the clip
    l.push_back(partly);
    Instance rounded = box(0, {16, 136, 100, 100}, colour(0.3f, 0.7f, 0.3f));
    rounded.clip = {16, 136, 116, 236};
    // The box itself has square corners, so the rounding seen here comes from the clip alone.
    rounded.round_clip_corners({30, 4, 0, 12});
    l.push_back(rounded);
    // Negative radii ask for continuous corners of that size. The next box gets the same outline
    // from its clip, at the same size, so the two can be compared.
    l.push_back(box(0, {136, 156, 48, 80}, colour(0.5f, 0.2f, 0.7f), {-14, -14, -14, -14}));
    Instance cont_clip = box(0, {192, 156, 48, 80}, colour(0.9f, 0.6f, 0.1f));
    cont_clip.clip = {192, 156, 240, 236};
    cont_clip.round_clip_corners({-14, -14, -14, -14});
    l.push_back(cont_clip);
    check("clips_fades_continuous_corners", f);
}

} // namespace

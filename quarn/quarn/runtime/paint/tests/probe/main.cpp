// Draws fixed scenes of text paint with the CPU renderer and compares them with reviewed PNGs
// within 1/255 a channel:
//   quarn-paint-probe icons|paint GOLDEN ACTUAL
// `icons` is a sheet of icon masks at several sides; `paint` is paragraphs with highlights,
// underline, strike-through, pill chips with icons, list bullets and numbers, a quote bar, a
// code block and a caret. The picture is always written to ACTUAL; a missing GOLDEN fails.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/paint/paint_helpers.hpp"
#include "quarn/quarn/runtime/paint/tests/probe/cpu_render.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/testing/png_image.hpp"
#include "quarn/quarn/text/decorations.hpp"
#include "quarn/quarn/text/emit.hpp"
#include "quarn/quarn/text/pill_chips.hpp"
#include "quarn/quarn/text/svg_icon.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace {

using namespace quarn;
using color::Color;
using render::F4;
using render::Instance;
namespace ph = runtime::paint_helpers;

// paint_scene picks its pill icons by position, [7] for the star and [3] for the frame, so new
// entries belong at the end. Each entry also adds a 52-pixel row to icon_sheet's picture, so the
// golden PNG has to change with this table.
const text::icon::Icon ICONS[] = {
    {"disc", "<svg><circle cx=\"12\" cy=\"12\" r=\"10\"/></svg>", 24, 24},
    {"ring", "<circle cx=\"12\" cy=\"12\" r=\"9\" fill=\"none\" stroke=\"c\" stroke-width=\"2\"/>", 24, 24},
    {"check",
     "<path d=\"M4 12l5 5L20 6\" fill=\"none\" stroke=\"c\" stroke-width=\"2.5\" stroke-linecap=\"round\" "
     "stroke-linejoin=\"round\"/>",
     24, 24},
    {"frame", "<path d=\"M2 2h20v20H2z M6 6h12v12H6z\" fill-rule=\"evenodd\"/>", 24, 24},
    {"capsule", "<rect x=\"8\" y=\"2\" width=\"8\" height=\"20\" rx=\"9\"/>", 24, 24},
    {"faded",
     "<rect x=\"2\" y=\"2\" width=\"14\" height=\"14\" opacity=\"0.5\"/><ellipse cx=\"15\" cy=\"15\" "
     "rx=\"7\" ry=\"5\" fill-opacity=\"0.5\"/>",
     24, 24},
    {"arcs",
     "<path d=\"M3 17a9 9 0 0 1 18 0\" fill=\"none\" stroke=\"c\" stroke-width=\"2\"/><line x1=\"12\" "
     "y1=\"4\" x2=\"12\" y2=\"20\" stroke=\"c\" stroke-linecap=\"square\"/>",
     24, 24},
    {"star", "<path d=\"M12 2l2.9 6.3 6.9.7-5.2 4.6 1.5 6.8L12 16.9 5.9 20.4l1.5-6.8L2.2 9l6.9-.7z\"/>", 24,
     24},
};

// Lays out one row per icon and one column per side, with gaps and margins of 4 pixels, and hands
// the size back through w and h. The sides 12 + 16 + 24 + 48 plus five gaps give w = 120; 4 + 8 ×
// 52 gives h = 420 for the eight icons.
std::vector<std::uint8_t> icon_sheet(std::uint32_t& w, std::uint32_t& h) {
    const std::uint32_t sides[] = {12, 16, 24, 48};
    w = 0;
    for (std::uint32_t s : sides)
        w += s + 4;
    w += 4;
    h = 4 + static_cast<std::uint32_t>(std::size(ICONS)) * (48 + 4);
    // Starts as opaque white. The loops below write only the three colour bytes, so the alpha of
    // 255 set here is the one in the picture.
    std::vector<std::uint8_t> out(std::size_t{w} * h * 4, 255);
    std::uint32_t y = 4;
    for (const auto& icon : ICONS) {
        std::uint32_t x = 4;
        for (std::uint32_t s : sides) {
            auto mask = text::svg_icon::icon_coverage(icon, s);
            for (std::uint32_t r = 0; r < s; ++r)
                for (std::uint32_t c = 0; c < s; ++c) {
                    // Turns coverage into black ink on white: 0 stays 255, 128 becomes 127 and 255
                    // becomes 0.
                    std::uint8_t v = static_cast<std::uint8_t>(255 - mask[r * s + c]);
                    std::uint8_t* p = &out[((y + r) * w + x + c) * 4];
                    p[0] = p[1] = p[2] = v;
                }
            // Columns start at x = 4, 20, 40 and 68; the last one ends at 116 and leaves the right
            // margin of 4.
            x += s + 4;
        }
        // The largest side plus the gap, the same 48 + 4 as in the height above. With a larger
        // side and this step unchanged, rows would overlap and the last one would run past the end
        // of out.
        y += 52;
    }
    return out;
}

// Collects the instances of one picture. The helpers append to out, and since the renderer
// composites in that order, whatever is appended later lies on top. Layouts and glyphs go through
// the one TextSystem, whose atlas is read when the picture is drawn.
struct Scene {
    text::text_system::TextSystem ts{{}, {"DejaVu Sans", "DejaVu Sans Mono"}};
    pixels::ImageAtlas images;
    std::vector<Instance> out;
    text::el_text::TextStyle style;
    const F4 clip = render::NO_CLIP;
    const F4 fades{};

    // Passes a pointer to the scene's own style, so style has to be set before the call. Text is
    // laid out to a width of 440, which the caret rectangle in paint_scene repeats.
    text::text_system::LayoutRc build(std::string_view s, std::span<const text::span::TextSpan> spans = {},
                                      std::span<const text::text_system::PillInput> pills = {},
                                      std::span<const text::el_text::Block> hints = {}) {
        text::text_system::BuildInput in;
        in.text = s;
        in.spans = spans;
        in.pills = pills;
        in.hints = hints;
        in.style = &style;
        in.max_width = 440.0f;
        return ts.build_layout(in);
    }
    // Turns the layout's quads into instances in colour c; a quad for which glyph_or_image gives
    // nothing is skipped.
    void glyphs(const text::paragraph::Paragraph& layout, text::emit::Origin o, Color c) {
        std::vector<text::glyph_cache::GlyphQuad> quads;
        text::emit::glyphs_for_layout(ts, layout, o, false, quads);
        for (const auto& q : quads)
            if (auto i = ph::glyph_or_image(q, ts, images, c, clip, fades))
                out.push_back(*i);
    }
    void decos(const std::vector<text::decorations::DecoRect>& d) {
        for (const auto& r : d)
            out.push_back(ph::deco_inst(r, clip, fades));
    }
};

// Paints three groups of text from top to bottom, at y = 16, 76 and 150. In each, the backgrounds
// and decorations are appended before the glyphs, so that boxes and chips lie under the text.
std::vector<std::uint8_t> paint_scene(std::uint32_t& w, std::uint32_t& h) {
    w = 480;
    h = 330;
    Scene sc;
    sc.style.size = 15;
    const Color ink{0.05f, 0.05f, 0.08f, 1};
    sc.ts.set_glyph_inks(ink, {});

    // A paragraph with a highlight, an underlined span, a strike and a caret.
    std::string_view para = "Kestrin paints highlights, underlines and strikes over wrapped text lines.";
    // Offsets are half-open and count from the start of para: 27..37 is "underlines", and below
    // 15..25 is "highlights" and 42..49 is "strikes". Editing the sentence moves them.
    text::span::TextSpan under;
    under.start = 27;
    under.end = 37;
    under.underline = Color{0.1f, 0.3f, 0.9f, 1};
    under.color = Color{0.1f, 0.3f, 0.9f, 1};
    std::vector<text::span::TextSpan> spans{under};
    auto layout = sc.build(para, spans);
    text::emit::Origin o{20, 16};
    std::vector<text::decorations::DecoRect> d;
    auto hl = text::span::TextHighlight::make(15, 25, Color{1.0f, 0.85f, 0.2f, 1});
    text::decorations::highlight_decorations(*layout, {&hl, 1}, static_cast<std::uint32_t>(para.size()), o, d,
                                             1);
    text::el_text::Strike strike{42, 49, Color{0.8f, 0.1f, 0.1f, 1}, false};
    // Highlights, strikes and the span decorations share d, so they are painted in the order of
    // these three calls.
    text::decorations::strike_decorations(*layout, spans, {&strike, 1}, ink, o, 1, d);
    text::decorations::decorations_with_rings(*layout, spans, {}, o, d, 1);
    sc.decos(d);
    // The inks now include the spans, for this paragraph only; they are set back to plain ink
    // before the pill text is emitted.
    sc.ts.set_glyph_inks(ink, spans);
    sc.glyphs(*layout, o, ink);
    // Offset 8 puts the caret in front of "paints". The rectangle starts at the text origin and is
    // as wide as the layout's maximum width.
    ph::CaretInput caret;
    caret.layout = layout.get();
    caret.rect = F4{o.x, o.y, 440, 60};
    caret.caret = 8;
    caret.text_len = para.size();
    caret.wrap = true;
    caret.font_size = 15;
    // Appended after the glyphs, so the caret is painted over the text.
    if (auto q = ph::input_caret(caret))
        sc.out.push_back(
            ph::rect_inst(F4{q->x, q->y, q->w, q->h}, Color{0.1f, 0.3f, 0.9f, 1}, sc.clip, sc.fades, 0));

    // Pills with icons, one wrapping to a second line.
    std::string_view pills_text =
        "Tags: urgent, then a long wrapping pill label that keeps going on and on past the edge, done.";
    // The layout gets the pill ranges here and the painting gets them again in pills below, so the
    // two must agree: 6..12 is "urgent" and 21..86 runs from "long" to "edge".
    std::vector<text::text_system::PillInput> pin{{true, 6, 12}, {true, 21, 86}};
    auto pl = sc.build(pills_text, {}, pin);
    text::emit::Origin po{20, 76};
    std::vector<text::el_text::Pill> pills(2);
    pills[0].icon = &ICONS[7];
    pills[0].start = 6;
    pills[0].end = 12;
    pills[0].fill = Color{0.95f, 0.8f, 0.8f, 1};
    pills[1].icon = &ICONS[3];
    pills[1].start = 21;
    pills[1].end = 86;
    std::vector<text::decorations::DecoRect> chips;
    std::vector<text::pill_chips::PillIcon> icons;
    text::pill_chips::pill_chips(*pl, pills, po, Color{0.85f, 0.88f, 0.95f, 1}, chips, icons, 15, 1);
    sc.decos(chips);
    // pill_chips has worked out the side and position of each icon. Each one becomes a quad here
    // and then takes the same path as a glyph, after the chips so that it shows on top of them.
    for (const auto& ic : icons)
        if (auto q = sc.ts.icon_quad(ic.source, ic.side, ic.x, ic.y))
            if (auto i =
                    ph::glyph_or_image(*q, sc.ts, sc.images, Color{0.2f, 0.2f, 0.5f, 1}, sc.clip, sc.fades))
                sc.out.push_back(*i);
    sc.ts.set_glyph_inks(ink, {});
    sc.glyphs(*pl, po, ink);

    // Rich blocks: bullets at two levels, numbers, a quote and a code block.
    using BK = text::rich_style::BlockKind;
    std::string_view rich =
        "First bullet\nNested bullet\nStep one\nStep two\nA quoted line\nint code = 1;\nmore();";
    // One block for each of the seven lines of rich, in the same order. A line added to the text
    // needs its block here.
    std::vector<text::el_text::Block> blocks{{BK::Bulleted, 0}, {BK::Bulleted, 1}, {BK::Numbered, 0},
                                             {BK::Numbered, 0}, {BK::Quote, 0},    {BK::Code, 0},
                                             {BK::Code, 0}};
    auto rl = sc.build(rich, {}, {}, blocks);
    text::emit::Origin ro{60, 150};
    ph::BlockInput bi;
    bi.blocks = blocks;
    bi.text_style = &sc.style;
    bi.font_size = 15;
    ph::BlockPaint bp;
    bp.origin = ro;
    bp.text_colour = ink;
    bp.left = 56;
    bp.right = 460;
    std::vector<text::glyph_cache::GlyphQuad> scratch;
    // Markers, the quote bar and the code box go straight into the scene's list, ahead of the
    // glyphs of the same text. The box edges, 56 and 460, lie outside the text origin at x = 60.
    ph::emit_block_decorations(sc.out, sc.ts, sc.images, scratch, bi, *rl, bp);
    sc.ts.set_glyph_inks(ink, {});
    sc.glyphs(*rl, ro, ink);

    runtime::cpu_render::Canvas canvas(w, h, F4{1, 1, 1, 1});
    const auto& atlas = sc.ts.atlas();
    // Drawn last, once the text above has been laid out and its glyphs requested. The callback
    // gives a pointer into the atlas of sc, which lives until the function returns.
    runtime::cpu_render::draw(
        canvas, sc.out, [&](std::uint32_t page) { return atlas.page_pixels(page).data(); }, &sc.images);
    return canvas.bytes();
}

} // namespace

// Exit codes: 0 for a match, 1 for a difference or a failed comparison, 2 for too few arguments or
// an unknown mode, 3 when ACTUAL can't be written. Arguments after the third are ignored.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: quarn-paint-probe icons|paint GOLDEN ACTUAL\n");
        return 2;
    }
    // Has to come before paint_scene, which builds a TextSystem that names its fonts by family.
    static const auto dir = quarn::testing::fonts::use_standard_fonts();
    const std::string mode = argv[1];
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint8_t> actual;
    if (mode == "icons")
        actual = icon_sheet(w, h);
    else if (mode == "paint")
        actual = paint_scene(w, h);
    else
        return 2;
    namespace png = quarn::testing;
    const png::ImageView picture{w, h, png::Channels::Rgba, actual};
    // Written before the comparison, so that the picture can be looked at when the comparison
    // fails.
    if (!png::write_png(argv[3], picture))
        return 3;
    // The last argument is the tolerance a channel, in steps of 1/255. An empty result means that
    // no comparison took place; a finished one reports its differences in the value, checked
    // further down.
    const auto c = png::compare_with_png(picture, argv[2], 1);
    if (!c) {
        std::fprintf(stderr, "%s; actual in %s\n", c.error().message.c_str(), argv[3]);
        return 1;
    }
    if (c->differing) {
        std::fprintf(stderr, "%zu pixels differ by more than 1/255 (by up to %d/255); actual in %s\n",
                     c->differing, c->largest, argv[3]);
        return 1;
    }
    return 0;
}

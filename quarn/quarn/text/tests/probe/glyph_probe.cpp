// What the glyph side of the text system makes of fixed inputs. `grid-fit` prints the fit
// metrics of DejaVu Sans and its vertical maps at 7 to 18 px, plain and darkened, as JSON
// lines. `atlas OUT [GOLDEN]` lays out a paragraph, resolves every glyph into the atlas, adds a
// few icons and writes the used rows of page 0 as a grey PNG; with GOLDEN it exits 1 unless every pixel is
// within 1/255 of the golden's.

#include <hb.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/testing/png_image.hpp"
#include "quarn/quarn/text/font_collection.hpp"
#include "quarn/quarn/text/glyph_cache.hpp"
#include "quarn/quarn/text/grid_fit.hpp"
#include "quarn/quarn/text/icon.hpp"
#include "quarn/quarn/text/rasterize.hpp"
#include "quarn/quarn/text/text_system.hpp"

using namespace quarn::text;

namespace {

constexpr const char* DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Registers one font file, derives its fit metrics once and maps them at every size, so the output
// is one metrics line followed by 12 sizes in 2 variants, 24 lines. Returns 1 when no face matches
// or the face gives no metrics.
int grid_fit_table() {
    font_collection::FontCollection fonts;
    fonts.register_file(DEJAVU);
    const font_collection::Face* face = nullptr;
    // The last family with a match decides the face. With no match at all it stays null, and the
    // check below ends the run.
    for (auto id : fonts.family_ids())
        if (auto c = fonts.match(id, 400, false))
            face = c->face;
    if (!face)
        return 1;
    glyph_cache::Rasterizer raster;
    const auto m = grid_fit::grid_fit_metrics(raster.face(*face), {});
    if (!m)
        return 1;
    // 17 significant digits are enough to read back the same double, so a comparison of two
    // outputs sees even the smallest change.
    std::printf(
        "{\"units_per_em\":%.17g,\"x_top\":%.17g,\"cap_top\":%.17g,\"y_max\":%.17g,\"zone_limit\":%.17g}\n",
        m->units_per_em, m->x_top, m->cap_top, m->y_max, m->zone_limit);
    for (int size = 7; size <= 18; ++size)
        for (const bool darkened : {false, true}) {
            // Zero stands for the plain variant, so both variants go through the same grid_fit_map
            // call and differ only in this number.
            const double d = darkened ? glyph_cache::darkening(static_cast<float>(size)) : 0.0;
            const auto g = grid_fit::grid_fit_map(*m, size, d);
            std::printf("{\"size\":%d,\"darkening\":%.17g", size, d);
            // A size may get no map; its line then holds just the size and the darkening, and the
            // brace printed below still closes it.
            if (g)
                std::printf(
                    ",\"zone_top\":%.17g,\"x_edge\":%.17g,\"x_target\":%.17g,\"cap_zone_start\":%.17g,"
                    "\"cap_zone_target\":%.17g,\"cap_edge\":%.17g,\"cap_target\":%.17g,\"low_scale\":%.17g,"
                    "\"mid_scale\":%.17g,\"high_scale\":%.17g",
                    g->zone_top, g->x_edge, g->x_target, g->cap_zone_start, g->cap_zone_target, g->cap_edge,
                    g->cap_target, g->low_scale, g->mid_scale, g->high_scale);
            std::printf("}\n");
        }
    return 0;
}

// Resolves every glyph of a layout at an origin, as painting does.
void emit_layout(text_system::TextSystem& sys, const text_system::Layout& l, float ox, float oy,
                 std::vector<glyph_cache::GlyphQuad>& out) {
    for (const auto& line : l.lines())
        for (const auto& it : line.items) {
            // A box's index points into boxes(), not runs(), so boxes must be left out before the
            // lookup below.
            if (it.is_box)
                continue;
            const auto& run = l.runs()[it.index];
            const glyph_cache::RunFont font = glyph_cache::run_font(run);
            // x is the pen at the left edge of the next cluster. With ox and line.x at 0, it.x at
            // 20 and cluster advances of 7 and 5, the clusters start at 20 and 27.
            float x = ox + line.x + it.x;
            paragraph::for_each_visual_cluster(run, it, [&](std::uint32_t c) {
                const auto& cl = run.clusters[c];
                // Glyphs inside a cluster move a pen of their own, so they cannot shift the
                // cluster that follows.
                float gx = x;
                for (std::uint32_t g = cl.glyph_start; g < cl.glyph_start + cl.glyph_count; ++g) {
                    const auto& glyph = run.glyphs[g];
                    sys.emit_glyph(font, glyph.id, gx + glyph.x, oy + line.baseline + glyph.y,
                                   run.start_of(cl), 1.0f, out);
                    // The glyph's x and y offsets move that glyph alone; only its advance reaches
                    // the next one.
                    gx += glyph.advance;
                }
                // The cluster's own advance counts here, not the sum of its glyphs' advances,
                // which keeps the pen on the positions the layout gave.
                x += cl.advance;
            });
        }
}

// Draws in a fixed order: text at scale 1, text at scale 2, then icons. Returns 1 when the picture
// cannot be written, cannot be compared or differs too much.
int atlas_page(const char* out_path, const char* golden) {
    const auto dir = quarn::testing::fonts::use_fonts({{DEJAVU, "DejaVuSans.ttf"}});
    text_system::TextSystem sys({}, {"DejaVu Sans", "DejaVu Sans"});
    sys.begin_frame_pinned(0);
    el_text::TextStyle style;
    style.size = 13.0f;
    std::vector<glyph_cache::GlyphQuad> quads;
    float y = 0;
    for (float scale : {1.0f, 2.0f}) {
        text_system::BuildInput in;
        const std::string text = "The quick brown fox jumps over the lazy dog. Pack my box with five dozen "
                                 "liquor jugs! 0123456789 (&@#%?) \"quoted\", {braces} [brackets] <angles>.";
        in.text = text;
        in.style = &style;
        in.scale = scale;
        // The limit grows with the scale, 300 and then 600, so both paragraphs wrap at the same
        // width relative to their text.
        in.max_width = 300.0f * scale;
        const auto layout = sys.build_layout(in);
        emit_layout(sys, *layout, 0.0f, y, quads);
        // Each block starts below the one before it, and after the loop y is where the icons go.
        y += layout->height();
    }
    // Icons share the pages with glyphs: a few at three sides, each drawn twice (the second
    // draw finds its slot), and a blank one that takes no place.
    const icon::Icon icons[] = {
        {"disc", "<circle cx=\"12\" cy=\"12\" r=\"10\"/>", 24, 24},
        {"ring", "<circle cx=\"12\" cy=\"12\" r=\"9\" fill=\"none\" stroke=\"c\" stroke-width=\"2\"/>", 24,
         24},
        {"check",
         "<path d=\"M4 12l5 5L20 6\" fill=\"none\" stroke=\"c\" stroke-width=\"2.5\" "
         "stroke-linecap=\"round\" "
         "stroke-linejoin=\"round\"/>",
         24, 24},
        {"star", "<path d=\"M12 2l2.9 6.3 6.9.7-5.2 4.6 1.5 6.8L12 16.9 5.9 20.4l1.5-6.8L2.2 9l6.9-.7z\"/>",
         24, 24},
        {"blank", "<g/>", 24, 24},
    };
    for (int pass = 0; pass < 2; ++pass)
        for (const std::uint32_t side : {12u, 24u, 48u})
            for (const icon::Icon& icon : icons)
                if (auto q = sys.icon_quad(&icon, side, 0.0f, y))
                    quads.push_back(*q);
    const auto& page = sys.atlas().page_record(0);
    // The picture stops at the end of the used rows. An untouched page still gives one row, so the
    // image is never empty.
    const std::uint32_t rows = page.dirty ? page.dirty_end : 1;
    // The pixels are in memory by now and no more glyphs are drawn. Removing the fonts here covers
    // every return below.
    std::filesystem::remove_all(dir);
    namespace png = quarn::testing;
    const png::ImageView picture{atlas::PAGE_SIDE, rows, png::Channels::Grey, page.pixels};
    if (!png::write_png(out_path, picture))
        return 1;
    if (!golden)
        return 0;
    // The picture is already on disk at this point, so after a mismatch the actual image can be
    // looked at beside the golden.
    const auto c = png::compare_with_png(picture, golden, 1);
    if (!c) {
        std::fprintf(stderr, "%s\n", c.error().message.c_str());
        return 1;
    }
    if (c->differing) {
        std::fprintf(stderr, "%zu pixels differ by more than 1/255 (by up to %d/255) from %s; actual in %s\n",
                     c->differing, c->largest, golden, out_path);
        return 1;
    }
    return 0;
}

} // namespace

// Exit code 2 marks wrong arguments, apart from the 1 of a failed run. `atlas` without an output
// path counts as wrong arguments too.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "grid-fit")
        return grid_fit_table();
    if (mode == "atlas" && argc > 2)
        return atlas_page(argv[2], argc > 3 ? argv[3] : nullptr);
    std::fprintf(stderr, "usage: quarn-glyph-probe grid-fit | atlas OUT.png [GOLDEN.png]\n");
    return 2;
}

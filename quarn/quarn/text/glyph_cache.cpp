/*
 * Turns glyphs at pen positions into quads, rasterizing a glyph only when no cached result exists.
 * run_font reduces a paragraph run to what drawing needs, prepare works out what its glyphs share
 * at one scale, and emit handles a single glyph: atlas first, then the colour images, then the
 * rasterizer, whose result is stored for the next call. The TextSystem methods at the end create
 * the cache on first use and pass calls on to it.
 */
#include "quarn/quarn/text/glyph_cache.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/hash.hpp"
#include "base/round.hpp"
#include "quarn/quarn/text/ink.hpp"
#include "quarn/quarn/text/paragraph.hpp"
#include "quarn/quarn/text/rasterize.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::glyph_cache {

namespace {

// The single-precision value nearest 0.3, widened: the darkening cap.
constexpr double DARKENING_CAP = static_cast<double>(0.3f);

// 60 / steps: a step's offset in the key byte's 1/60 px.
constexpr std::uint8_t STEP_UNIT[6] = {0, 60, 30, 20, 15, 12};

} // namespace

RunFont run_font(const paragraph::Run& run) {
    RunFont f;
    f.face = run.face;
    f.size = run.size;
    // Larger brush numbers are clamped, not wrapped: 70000 becomes 65535.
    f.brush = static_cast<std::uint16_t>(std::min<std::uint32_t>(run.brush, 0xffff));
    f.synthesis = static_cast<std::uint8_t>((run.synthetic_bold ? SYNTHETIC_BOLD : 0) |
                                            (run.synthetic_slant ? SYNTHETIC_SLANT : 0));
    // The key hashes tags and exact value bits in list order, so the same variations in another
    // order give another key. Normalised coordinates, one per axis of the font, are kept beside it
    // for the rasterizer.
    if (!run.variations.empty() && run.face) {
        base::SipHasher h;
        std::vector<hb_variation_t> vars;
        for (const settings::Variation& v : run.variations) {
            h.write_u32(v.tag);
            h.write_u32(std::bit_cast<std::uint32_t>(v.value));
            vars.push_back({v.tag, v.value});
        }
        f.variation_key = h.finish() | 1; // never 0, which means no variations
        const unsigned axes = hb_ot_var_get_axis_count(run.face->face);
        if (axes > 0) {
            std::vector<int> coords(axes);
            hb_ot_var_normalize_variations(run.face->face, vars.data(), static_cast<unsigned>(vars.size()),
                                           coords.data(), axes);
            f.coords.assign(coords.begin(), coords.end());
        }
    }
    return f;
}

std::uint32_t subpixel_steps(float size) {
    // Written as a negation so that NaN takes this way out along with zero and negative sizes.
    if (!(size > 0.0f))
        return 5;
    const float q = 33.333332f / size; // positive, so truncation is the floor
    // Small text gets more positions per pixel: 10 px gives 3.33 and so 4 steps, 16 px gives 3,
    // and 34 px gives 1. Testing against 4 before the cast also keeps the huge quotients of tiny
    // sizes out of the conversion.
    return q >= 4.0f ? 5 : static_cast<std::uint32_t>(q) + 1;
}

Subpixel subpixel(float size, float pen_x) { return subpixel_in_steps(subpixel_steps(size), pen_x); }

// Expects 1 to 5 steps, the valid entries of STEP_UNIT. With 4 steps, a pen at 10.3 gives n =
// 2637, pixel 10, snapped 41 and step 1, returned as 15 sixtieths. A pen at -0.25 gives pixel -1
// and step 3, since flooring keeps the step positive on the left of zero too.
Subpixel subpixel_in_steps(std::uint32_t steps, float pen_x) {
    if (std::fabs(pen_x) < 4194304.0f) {
        // Below 2^22 px the pen in 1/256 px is a small whole number n, and the steps are exact
        // in integers, with the same results as the real-number steps below and no library
        // call or division: the pixel is floor(n / 256) (snapping to 1/steps first cannot
        // change it), and the step is how many 1/steps lie between it and the snapped pen.
        const auto n = static_cast<std::int64_t>(base::round_half_away(pen_x * 256.0f)); // × 256 is exact
        const std::int64_t pixel = n >> 8;                                               // the shifts floor
        const std::int64_t snapped = (n * steps) >> 8;                                   // floor(x × steps)
        const auto step = static_cast<std::uint32_t>(snapped - pixel * steps);           // 0 .. steps − 1
        return {static_cast<std::int32_t>(pixel), static_cast<std::uint8_t>(step * STEP_UNIT[steps])};
    }
    const double x = std::round(double{pen_x} * 256.0) / 256.0;
    const double snapped = std::floor(x * steps) / steps;
    double pixel = std::floor(snapped);
    auto step = static_cast<std::uint32_t>(std::round(steps * (snapped - pixel)));
    // Rounding may bring the step up to a full pixel, which is carried over so that the step stays
    // below `steps`.
    if (step >= steps) {
        step = 0;
        pixel += 1.0;
    }
    return {static_cast<std::int32_t>(pixel), static_cast<std::uint8_t>(step * STEP_UNIT[steps])};
}

// Grows with size until the cap takes over near 52 px; 16 px gives about 0.093.
double darkening(float size) { return std::min(double{size} * 0.0058, DARKENING_CAP); }

GlyphCache::GlyphCache() : raster_(std::make_unique<Rasterizer>()) {}
GlyphCache::~GlyphCache() = default;

void GlyphCache::begin_frame(std::uint32_t pinned) {
    atlas_.begin_frame(pinned);
    color_.trim();
}

PreparedRun GlyphCache::prepare(const RunFont& run, float scale) const {
    PreparedRun p;
    // Stores the address, so the RunFont has to outlive the prepared run.
    p.font = &run;
    // Everything below depends on the scaled size: 16 px at scale 2 has the same size bits as 32
    // px at scale 1, so both can share cached glyphs.
    const float size = run.size * scale;
    p.steps = subpixel_steps(size);
    if (flags_ & DARKEN)
        p.darkening = darkening(size);
    if (run.face) {
        p.key.font_id = run.face->blob_id;
        p.key.face_index = run.face->index;
    }
    p.key.size_bits = std::bit_cast<std::uint32_t>(size);
    p.key.variation_key = run.variation_key;
    p.key.darkening_bits = std::bit_cast<std::uint32_t>(static_cast<float>(p.darkening));
    p.key.render_flags = flags_;
    p.key.synthesis = run.synthesis;
    // Has to come after the shared fields are set. emit adds only the glyph and step to this hash,
    // which saves hashing the whole key for each glyph.
    p.shared_hash = atlas::shared_key_hash(p.key);
    return p;
}

// Prepares the run again on each call; for many glyphs of one run, call prepare once and use the
// other overload.
EmitOutcome GlyphCache::emit(const RunFont& run, std::uint32_t glyph, float pen_x, float pen_y,
                             std::uint32_t text_offset, float scale, std::vector<GlyphQuad>& out) {
    return emit(prepare(run, scale), glyph, pen_x, pen_y, text_offset, out);
}

EmitOutcome GlyphCache::emit(const PreparedRun& p, std::uint32_t glyph, float pen_x, float pen_y,
                             std::uint32_t text_offset, std::vector<GlyphQuad>& out) {
    const RunFont& run = *p.font;
    if (!run.face)
        return {};
    const Subpixel sp = subpixel_in_steps(p.steps, pen_x);
    atlas::GlyphKey key = p.key;
    key.glyph = glyph;
    key.step = sp.step;
    // A missing entry and an empty one differ: no entry means the glyph hasn't been stored, while
    // an empty optional records that it has nothing to draw.
    if (const auto* found = atlas_.glyphs.find(key, atlas::glyph_key_hash(p.shared_hash, glyph, sp.step))) {
        if (!*found)
            return {EmitKind::Blank, {}, sp.step};
        atlas_.mark_used(**found);
        push_atlas_quad(out, **found, sp.pixel_x, pen_y, text_offset, run.brush);
        return {EmitKind::Placed, **found, sp.step};
    }
    const float size = p.size();
    // The key has no step because colour images are placed on whole pixels, so one image serves
    // all pen fractions.
    const color_glyphs::ColorKey ckey{run.face->blob_id, run.variation_key, run.face->index, glyph,
                                      std::bit_cast<std::uint32_t>(size)};
    // Adds the quad itself and returns a default outcome, without an atlas slot. `top` is
    // subtracted because it is measured upwards from the baseline while y grows downwards.
    auto image_quad = [&](const color_glyphs::ColorEntry& e) {
        GlyphQuad q;
        q.x = std::round(pen_x) + static_cast<float>(e.left);
        q.y = std::round(pen_y) - static_cast<float>(e.top);
        q.w = static_cast<float>(e.width);
        q.h = static_cast<float>(e.height);
        q.text_offset = text_offset;
        q.image = e.image;
        q.brush = run.brush;
        out.push_back(q);
        return EmitOutcome{};
    };
    if (const color_glyphs::ColorEntry* e = color_.use(ckey))
        return image_quad(*e);

    GlyphRequest req;
    req.face = run.face;
    req.coords = run.coords;
    req.variation_key = run.variation_key;
    req.glyph = glyph;
    req.size = size;
    // Turns the key's sixtieths back into pixels: 15 becomes 0.25.
    req.offset = static_cast<float>(sp.step) / 60.0f;
    req.darkening = p.darkening;
    req.synthesis = run.synthesis;
    req.render_flags = flags_;
    // A colour font may lack a colour image for this glyph; it then goes on to the outline path.
    if (run.face->color) {
        if (auto cg = raster_->color_glyph(req))
            return image_quad(color_.add(ckey, cg->left, cg->top, std::move(cg->image)));
    }
    AtlasSlot slot;
    switch (raster_->outline_glyph(req, atlas_, fit_, slot)) {
    case OutlineResult::Blank:
        // Remembering a blank spares glyphs such as the space from being rasterized at each use.
        atlas_.glyphs.put(key, std::nullopt);
        return {EmitKind::Blank, {}, sp.step};
    case OutlineResult::Placed:
        atlas_.glyphs.put(key, slot);
        push_atlas_quad(out, slot, sp.pixel_x, pen_y, text_offset, run.brush);
        return {EmitKind::Placed, slot, sp.step};
    // Nothing is stored for a failure, so the next request for the glyph tries again.
    case OutlineResult::Failed:
        break;
    }
    return {};
}

} // namespace quarn::text::glyph_cache

namespace quarn::text::text_system {

glyph_cache::GlyphCache& TextSystem::glyphs() {
    if (!glyphs_)
        glyphs_ = std::make_unique<glyph_cache::GlyphCache>();
    return *glyphs_;
}

// Trims the glyph runs between the two steps that GlyphCache::begin_frame also performs.
void TextSystem::begin_frame_pinned(std::uint32_t pinned) {
    glyphs().atlas().begin_frame(pinned);
    trim_glyph_runs();
    glyphs().color().trim();
}

void TextSystem::set_glyph_inks(const color::Color& base, std::span<const span::TextSpan> spans) {
    ink::glyph_ink_levels(glyphs().ink_levels(), base, spans);
}

glyph_cache::EmitOutcome TextSystem::emit_glyph(const glyph_cache::RunFont& run, std::uint32_t glyph,
                                                float pen_x, float pen_y, std::uint32_t text_offset,
                                                float scale, std::vector<glyph_cache::GlyphQuad>& out) {
    return glyphs().emit(run, glyph, pen_x, pen_y, text_offset, scale, out);
}

} // namespace quarn::text::text_system

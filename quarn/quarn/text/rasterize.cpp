/*
 * Turns glyph requests into 8-bit coverage masks placed in an atlas, or into RGBA images for
 * colour fonts. Both routes take a FreeType face from State::entry, which opens each font once and
 * keeps it. The mask route loads the outline in font units, scales it, applies slant, offset,
 * boldness and grid fitting in that order, and fills the result; the colour route sizes the face
 * to the text and resamples the bitmap. Faces and scratch buffers are shared without a lock, so
 * calls on one Rasterizer must not overlap, and code that resizes a face must clear unit_size.
 */
#include "quarn/quarn/text/rasterize.hpp"

#include <hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_COLOR_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "quarn/quarn/text/font_collection.hpp"
#include "quarn/quarn/text/glyph_cache.hpp"
#include "quarn/quarn/text/outline.hpp"

namespace quarn::text::glyph_cache {

namespace {

// Synthetic italic leans by this many degrees.
constexpr int SLANT_DEGREES = 12;
// Synthetic bold widens each side of a stem by this share of the pixel size.
constexpr double BOLD_SHARE = 1.0 / 48.0;
// Colour fonts that ask for the text colour get an opaque grey (B, G, R, A).
constexpr FT_Color GREY_FOREGROUND{128, 128, 128, 255};

// An opened font together with a record of how its face is currently set. The two flags let
// coverage skip needless resizing and variation changes, so they must be cleared whenever other
// code may have altered the face. A null face marks a font that failed to open.
struct FaceEntry {
    FT_Face face = nullptr;
    // FreeType reads from this memory without copying it, so the reference must be held until the
    // face is done.
    hb_blob_t* blob = nullptr;
    std::vector<std::int32_t> coords; // what the face is set to, when known
    bool coords_known = false;
    bool unit_size = false; // sized so that one pixel is one font unit
};

struct FaceKeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, unsigned>& k) const {
        return std::hash<std::uint64_t>{}(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

// Codes and the points they use: 0 move (1 point), 1 line (1), 2 cubic (3), 3 conic (2), 4 close
// (none). The flag open is set once a contour has begun, so its close can be added later.
struct Decomposed {
    std::vector<std::uint8_t> verbs; // outline_path's codes
    std::vector<float> xy;           // font units
    bool open = false;
};

// FreeType positions are in 64ths of a pixel. With the face at one pixel per font unit, 64 becomes
// 1.0 unit.
float units(FT_Pos v) { return static_cast<float>(v) / 64.0f; }

// FreeType reports no end of contour, so a new one first closes the one before it. The last
// contour has no successor and is closed by coverage.
int move_to(const FT_Vector* to, void* user) {
    auto& d = *static_cast<Decomposed*>(user);
    if (d.open)
        d.verbs.push_back(4);
    d.verbs.push_back(0);
    d.xy.insert(d.xy.end(), {units(to->x), units(to->y)});
    d.open = true;
    return 0;
}
int line_to(const FT_Vector* to, void* user) {
    auto& d = *static_cast<Decomposed*>(user);
    d.verbs.push_back(1);
    d.xy.insert(d.xy.end(), {units(to->x), units(to->y)});
    return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto& d = *static_cast<Decomposed*>(user);
    d.verbs.push_back(3);
    d.xy.insert(d.xy.end(), {units(c->x), units(c->y), units(to->x), units(to->y)});
    return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto& d = *static_cast<Decomposed*>(user);
    d.verbs.push_back(2);
    d.xy.insert(d.xy.end(),
                {units(c1->x), units(c1->y), units(c2->x), units(c2->y), units(to->x), units(to->y)});
    return 0;
}

// Lengths are compared as well as values. Empty coordinates are still applied the first time,
// because coords_known is false until then.
void set_coords(FaceEntry& e, std::span<const std::int32_t> coords) {
    if (e.coords_known && std::equal(coords.begin(), coords.end(), e.coords.begin(), e.coords.end()))
        return;
    set_variation(e.face, coords);
    e.coords.assign(coords.begin(), coords.end());
    e.coords_known = true;
}

// Resamples premultiplied BGRA rows by area averaging to RGBA with straight alpha.
std::vector<std::uint8_t> to_rgba(const FT_Bitmap& b, std::uint32_t out_w, std::uint32_t out_h) {
    const std::uint32_t w = b.width, h = b.rows;
    std::vector<float> acc(std::size_t{out_w} * out_h * 4, 0.0f);
    // Source pixels per output pixel; above 1 the image shrinks, below 1 it grows. The output
    // sides must not be zero, which color_glyph ensures.
    const double sx = double(w) / out_w, sy = double(h) / out_h;
    // Per output column (row), the source columns (rows) it covers with their weights.
    auto spans = [](std::uint32_t n_out, std::uint32_t n_in, double step) {
        std::vector<std::vector<std::pair<std::uint32_t, float>>> out(n_out);
        for (std::uint32_t o = 0; o < n_out; ++o) {
            const double a = o * step, z = (o + 1) * step;
            // Weights are the covered share of the step, so they add up to 1. Shrinking 3 columns
            // to 2 gives a step of 1.5: the first output column takes 2/3 of column 0 and 1/3 of
            // column 1.
            for (auto i = static_cast<std::uint32_t>(a); i < n_in && i < z; ++i) {
                const double cover = std::min<double>(z, i + 1) - std::max<double>(a, i);
                if (cover > 0)
                    out[o].push_back({i, static_cast<float>(cover / step)});
            }
        }
        return out;
    };
    const auto cols = spans(out_w, w, sx), rows = spans(out_h, h, sy);
    for (std::uint32_t oy = 0; oy < out_h; ++oy)
        for (auto [iy, wy] : rows[oy]) {
            // Rows are found by pitch, not by width × 4, as a row may carry padding.
            const std::uint8_t* src = b.buffer + static_cast<std::ptrdiff_t>(iy) * b.pitch;
            for (std::uint32_t ox = 0; ox < out_w; ++ox) {
                float* px = &acc[(std::size_t{oy} * out_w + ox) * 4];
                for (auto [ix, wx] : cols[ox]) {
                    const std::uint8_t* s = src + std::size_t{ix} * 4;
                    const float k = wx * wy;
                    px[0] += s[2] * k; // B, G, R, A in, R, G, B, A out
                    px[1] += s[1] * k;
                    px[2] += s[0] * k;
                    px[3] += s[3] * k;
                }
            }
        }
    std::vector<std::uint8_t> out(acc.size());
    // Alpha is divided out only after averaging, so transparent pixels do not tint the edges. A
    // colour sum of 64 at alpha 128 becomes 127.5, rounded to 128; at alpha 0 the colour is set to
    // 0.
    for (std::size_t i = 0; i < acc.size(); i += 4) {
        const float a = acc[i + 3];
        out[i + 3] = static_cast<std::uint8_t>(std::clamp(std::lround(a), 0l, 255l));
        for (int c = 0; c < 3; ++c)
            out[i + c] =
                a > 0 ? static_cast<std::uint8_t>(std::clamp(std::lround(acc[i + c] * 255.0f / a), 0l, 255l))
                      : 0;
    }
    return out;
}

} // namespace

// Takes normalised coordinates, where 16384 stands for 1.0: 8192 becomes 32768, which is 0.5 in
// 16.16. An empty span puts all axes at their defaults, and a face without variations is left
// alone.
void set_variation(FT_FaceRec_* face, std::span<const std::int32_t> coords) {
    if (!FT_HAS_MULTIPLE_MASTERS(face))
        return;
    std::vector<FT_Fixed> fixed(coords.size());
    for (std::size_t i = 0; i < coords.size(); ++i)
        fixed[i] = static_cast<FT_Fixed>(coords[i]) * 4; // 2.14 to 16.16
    FT_Set_Var_Blend_Coordinates(face, static_cast<FT_UInt>(fixed.size()),
                                 fixed.empty() ? nullptr : fixed.data());
}

// Owns the library and the opened faces, plus buffers reused from glyph to glyph to spare
// allocations.
struct Rasterizer::State {
    FT_Library lib = nullptr;
    std::unordered_map<std::pair<std::uint64_t, unsigned>, FaceEntry, FaceKeyHash> faces;
    Decomposed outline;
    std::vector<FT_Vector> points;
    // FreeType's smooth rasteriser over a prepared path, into a mask its pixel bounds wide.
    std::vector<std::uint8_t> fill(const outline::Path& path, std::uint32_t& w, std::uint32_t& h,
                                   std::int32_t& left, std::int32_t& top, bool& failed);
    FaceEntry* entry(const font_collection::Face& f) {
        // A failed opening stays in the map with a null face, so later calls return null without
        // trying again. Pointers to entries stay valid as the map grows, since unordered_map does
        // not move its elements.
        auto [it, fresh] = faces.try_emplace({f.blob_id, f.index});
        if (!fresh)
            return it->second.face ? &it->second : nullptr;
        FaceEntry& e = it->second;
        e.blob = hb_face_reference_blob(f.face);
        unsigned length = 0;
        const char* data = hb_blob_get_data(e.blob, &length);
        if (!data ||
            FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(data), static_cast<FT_Long>(length),
                               static_cast<FT_Long>(f.index), &e.face) != 0) {
            e.face = nullptr;
            return nullptr;
        }
        // A font with only a symbol character map: select it, so that characters can be looked up.
        if (!e.face->charmap)
            for (int i = 0; i < e.face->num_charmaps; ++i)
                if (e.face->charmaps[i]->platform_id == TT_PLATFORM_MICROSOFT &&
                    e.face->charmaps[i]->encoding_id == TT_MS_ID_SYMBOL_CS)
                    FT_Set_Charmap(e.face, e.face->charmaps[i]);
        return &e;
    }
};

// An empty result with failed unset means there is nothing to draw. The sizes and position are
// written only once the bounds are accepted.
std::vector<std::uint8_t> Rasterizer::State::fill(const outline::Path& path, std::uint32_t& w,
                                                  std::uint32_t& h, std::int32_t& left, std::int32_t& top,
                                                  bool& failed) {
    const outline::Commands cmd = outline::outline_commands(path);
    const std::size_t n = cmd.tags.size();
    if (n == 0)
        return {};
    // FreeType's outline takes counts as short, so larger ones are refused before the casts below.
    if (n > 32767 || cmd.contour_ends.size() > 32767) {
        failed = true;
        return {};
    }
    // Control points are included, so the box may be larger than the curve but cannot cut it off,
    // as a Bézier curve stays within the hull of its points.
    float x0 = cmd.xy[0], x1 = x0, y0 = cmd.xy[1], y1 = y0;
    for (std::size_t i = 0; i < n; ++i) {
        x0 = std::min(x0, cmd.xy[2 * i]);
        x1 = std::max(x1, cmd.xy[2 * i]);
        y0 = std::min(y0, cmd.xy[2 * i + 1]);
        y1 = std::max(y1, cmd.xy[2 * i + 1]);
    }
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) {
        failed = true;
        return {};
    }
    // Rounded outwards to whole pixels: x from -0.3 to 5.2 gives left -1 and width 7.
    const double left_px = std::floor(x0), bottom_px = std::floor(y0);
    const double width = std::ceil(x1) - left_px, height = std::ceil(y1) - bottom_px;
    if (width <= 0 || height <= 0)
        return {};
    if (width > atlas::MAX_SIDE || height > atlas::MAX_SIDE) {
        failed = true;
        return {};
    }
    w = static_cast<std::uint32_t>(width);
    h = static_cast<std::uint32_t>(height);
    left = static_cast<std::int32_t>(left_px);
    // The upper edge measured up from the baseline: a bottom of -2 with height 9 gives 7.
    top = static_cast<std::int32_t>(bottom_px + height);

    points.resize(n);
    // Shifted so that the box's lower left corner is the origin, then turned into the 64ths of a
    // pixel FreeType expects.
    for (std::size_t i = 0; i < n; ++i)
        points[i] = {std::lround((cmd.xy[2 * i] - left_px) * 64.0),
                     std::lround((cmd.xy[2 * i + 1] - bottom_px) * 64.0)};
    FT_Outline o{};
    o.n_points = static_cast<short>(n);
    o.n_contours = static_cast<short>(cmd.contour_ends.size());
    o.points = points.data();
    o.tags = const_cast<char*>(cmd.tags.data());
    o.contours = const_cast<short*>(cmd.contour_ends.data());
    o.flags = FT_OUTLINE_NONE;

    // Starts at zero because the rasteriser leaves pixels outside the shape untouched.
    std::vector<std::uint8_t> mask(std::size_t{w} * h, 0);
    if (!fill_coverage(lib, o, mask.data(), w, h)) {
        failed = true;
        return {};
    }
    // A shape too thin to leave any coverage counts as blank, so it takes no room in the atlas.
    if (std::all_of(mask.begin(), mask.end(), [](std::uint8_t b) { return b == 0; }))
        return {};
    return mask;
}

// The mask needs w × h bytes with no padding between rows. A positive pitch makes its first row
// the top one, although outline y points up. Returns whether FreeType succeeded.
bool fill_coverage(FT_LibraryRec_* lib, FT_Outline_& outline, std::uint8_t* mask, std::uint32_t w,
                   std::uint32_t h) {
    FT_Bitmap bm{};
    bm.rows = h;
    bm.width = w;
    bm.pitch = static_cast<int>(w);
    bm.buffer = mask;
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Outline_Get_Bitmap(lib, &outline, &bm) == 0;
}

Rasterizer::Rasterizer() : s_(std::make_unique<State>()) { FT_Init_FreeType(&s_->lib); }

// The order matters: each face goes before the memory it reads from, and the library last. Entries
// that failed to open still hold a blob to release.
Rasterizer::~Rasterizer() {
    for (auto& [key, e] : s_->faces) {
        if (e.face)
            FT_Done_Face(e.face);
        hb_blob_destroy(e.blob);
    }
    FT_Done_FreeType(s_->lib);
}

// The face stays owned by the Rasterizer. The flags are cleared only at the time of this call, so
// a caller must fetch the face again before altering it once coverage or color_glyph has run in
// between.
FT_FaceRec_* Rasterizer::face(const font_collection::Face& f) {
    FaceEntry* e = s_->entry(f);
    if (e) // the caller may size it and set its variation
        e->unit_size = e->coords_known = false;
    return e ? e->face : nullptr;
}

// Builds the mask for one glyph. An empty result is an error if failed is set, and otherwise a
// glyph without ink, such as a space.
std::vector<std::uint8_t> Rasterizer::coverage(const GlyphRequest& req, grid_fit::FitMetricsCache& fit,
                                               std::uint32_t& w, std::uint32_t& h, std::int32_t& left,
                                               std::int32_t& top, bool& failed) {
    failed = false;
    w = h = 0;
    left = top = 0;
    FaceEntry* e = req.face ? s_->entry(*req.face) : nullptr;
    // The test is written as !(size > 0) so that NaN is refused too. A zero units_per_EM would be
    // divided by below.
    if (!e || e->face->units_per_EM == 0 || !(req.size > 0) || !std::isfinite(req.size)) {
        failed = true;
        return {};
    }
    FT_Face face = e->face;
    const double upem = face->units_per_EM;
    // At 72 dpi a point is a pixel, so a font of 1000 units is set to 1000 pixels and positions
    // come out in font units. The text size enters only as a scale later, and the face need not be
    // resized between glyphs.
    if (!e->unit_size) {
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(upem * 64), 72, 72);
        e->unit_size = true;
    }
    set_coords(*e, req.coords);
    // Hinting would bend the outline to this artificial size, and an embedded bitmap would come
    // back in place of an outline.
    if (FT_Load_Glyph(face, req.glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM) !=
        0) {
        failed = true;
        return {};
    }
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0)
        return {};
    Decomposed& d = s_->outline;
    d.verbs.clear();
    d.xy.clear();
    d.open = false;
    static const FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &d) != 0) {
        failed = true;
        return {};
    }
    if (d.open)
        d.verbs.push_back(4);
    const double size = req.size;
    // From here on the path is in pixels: size 16 with 1000 units scales by 0.016.
    outline::Path path = outline::outline_path(d.verbs, d.xy, size / upem);

    std::optional<grid_fit::GridFitMap> map;
    // A slanted glyph is not grid fitted. The lean is tan 12°, about 0.21 sideways for each unit
    // of height.
    if (req.synthesis & SYNTHETIC_SLANT) {
        outline::shear_path(path, std::tan(SLANT_DEGREES * std::numbers::pi / 180.0));
    } else if ((req.render_flags & GRID_FIT) && size >= 7 && size <= 18 && std::trunc(size) == size) {
        // The size is not in the key, as the metrics serve all sizes of a face and variation;
        // grid_fit_map brings the size in.
        const grid_fit::FitKey key{req.face->blob_id, req.face->index, req.variation_key};
        const auto& metrics = fit.get(key, [&] {
            // The resizing cannot disturb this glyph, whose outline was already copied out, but
            // the next call must set the unit size again.
            e->unit_size = false; // measuring sizes the face itself
            return grid_fit::grid_fit_metrics(face, req.coords);
        });
        if (metrics)
            map = grid_fit::grid_fit_map(*metrics, size, (req.render_flags & DARKEN) ? req.darkening : 0.0);
    }
    if (req.offset != 0)
        for (outline::Element& el : path)
            el = outline::offset_element(el, {double{req.offset}, 0});
    // At 48 pixels synthetic bold adds 1 pixel, at 16 a third of one, on top of the requested
    // darkening.
    const double bold = req.darkening + ((req.synthesis & SYNTHETIC_BOLD) ? size * BOLD_SHARE : 0.0);
    if (bold > 0) {
        // Fonts differ in contour direction, so the path is turned to a non-negative area before
        // embolden sees it.
        if (outline::signed_area(path) < 0)
            path = outline::reversed(path);
        path = outline::embolden(path, static_cast<float>(bold), static_cast<float>(bold));
    }
    // Done after emboldening, which would otherwise push fitted horizontal edges off the grid
    // again. Only y changes, so widths and side bearings keep their values.
    if (map)
        for (outline::Element& el : path)
            for (outline::Point& p : el.p)
                p.y = map->apply(p.y);
    if (req.render_flags & FLATTEN)
        path = outline::flattened(path);
    if (path.empty())
        return {};

    return s_->fill(path, w, h, left, top, failed);
}

// The slot is written only when Placed is returned. An insert that yields nothing counts as
// Failed, not Blank.
OutlineResult Rasterizer::outline_glyph(const GlyphRequest& req, atlas::Atlas& atlas,
                                        grid_fit::FitMetricsCache& fit, atlas::AtlasSlot& slot) {
    std::uint32_t w = 0, h = 0;
    std::int32_t left = 0, top = 0;
    bool failed = false;
    const std::vector<std::uint8_t> mask = coverage(req, fit, w, h, left, top, failed);
    if (failed)
        return OutlineResult::Failed;
    if (mask.empty())
        return OutlineResult::Blank;
    const auto placed = atlas.insert(mask, w, h, left, top);
    if (!placed)
        return OutlineResult::Failed;
    slot = *placed;
    return OutlineResult::Placed;
}

// Returns nothing for any glyph it cannot give as a visible colour image, including plain glyphs
// within a colour font.
std::optional<ColorGlyph> Rasterizer::color_glyph(const GlyphRequest& req) {
    FaceEntry* e = req.face ? s_->entry(*req.face) : nullptr;
    if (!e || !FT_HAS_COLOR(e->face) || !(req.size > 0) || !std::isfinite(req.size))
        return std::nullopt;
    FT_Face face = e->face;
    set_coords(*e, req.coords);
    // Cleared before the size changes, so that it also holds on the early returns below.
    e->unit_size = false;
    double factor = 1.0;
    if (FT_HAS_FIXED_SIZES(face) && !FT_IS_SCALABLE(face)) {
        // Bitmap strikes: the smallest that is at least as large as the text, else the largest.
        int best = -1;
        auto ppem = [&](int i) { return face->available_sizes[i].y_ppem / 64.0; };
        for (int i = 0; i < face->num_fixed_sizes; ++i) {
            // With strikes of 20, 32 and 64 pixels, text of 28 takes 32 and is scaled by 0.875;
            // text of 100 takes 64 and is enlarged by 1.5625.
            const bool better =
                best < 0 ||
                (ppem(best) < req.size ? ppem(i) > ppem(best) : ppem(i) >= req.size && ppem(i) < ppem(best));
            if (better)
                best = i;
        }
        if (FT_Select_Size(face, best) != 0)
            return std::nullopt;
        factor = req.size / ppem(best);
    } else {
        // The face is set to the text size itself, so factor stays 1 and the bitmap is not
        // rescaled.
        if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(req.size * 64.0)), 72, 72) != 0)
            return std::nullopt;
        FT_Palette_Select(face, 0, nullptr);
        FT_Palette_Set_Foreground_Color(face, GREY_FOREGROUND);
    }
    if (FT_Load_Glyph(face, req.glyph, FT_LOAD_COLOR | FT_LOAD_NO_HINTING) != 0)
        return std::nullopt;
    if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return std::nullopt;
    // This refers to the face's glyph slot, which the next load overwrites, so the pixels are
    // copied out before returning.
    const FT_Bitmap& b = face->glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_BGRA || b.width == 0 || b.rows == 0 || b.pitch < 0)
        return std::nullopt;
    // Rounding could bring a small bitmap to zero, so each side keeps at least one pixel.
    const auto out_w = static_cast<std::uint32_t>(std::max(1l, std::lround(b.width * factor)));
    const auto out_h = static_cast<std::uint32_t>(std::max(1l, std::lround(b.rows * factor)));
    auto image = std::make_shared<color_glyphs::ColorImage>();
    image->width = out_w;
    image->height = out_h;
    image->rgba = to_rgba(b, out_w, out_h);
    if (image->rgba.size() != std::size_t{out_w} * out_h * 4 ||
        std::all_of(image->rgba.begin(), image->rgba.end(), [](std::uint8_t v) { return v == 0; }))
        return std::nullopt;
    ColorGlyph g;
    // The offsets are scaled like the image, or it would sit in the wrong place: 10 at 0.875
    // becomes 9.
    g.left = static_cast<std::int32_t>(std::lround(face->glyph->bitmap_left * factor));
    g.top = static_cast<std::int32_t>(std::lround(face->glyph->bitmap_top * factor));
    g.image = std::move(image);
    return g;
}

} // namespace quarn::text::glyph_cache

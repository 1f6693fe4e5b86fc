/*
 * Measures a font and turns the measurements into a map that moves glyph heights onto whole
 * pixels. grid_fit_metrics reads the tops of two letters and the table values, in font units.
 * grid_fit_map scales them to a pixel size, picks whole-pixel targets and has build work out the
 * five pieces, which GridFitMap::apply then evaluates for one y at a time. Metrics don't depend on
 * size or darkening, so they can be reused, while a map holds for one size and one darkening.
 */
#include "quarn/quarn/text/grid_fit.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/hash.hpp"
#include "base/utf8.hpp"
#include "quarn/quarn/text/rasterize.hpp"

namespace quarn::text::grid_fit {

namespace {

// A piece of zero height gets slope 0 instead of a division by zero.
double slope(double num, double den) { return den == 0 ? 0.0 : num / den; }

struct Targets {
    double x = 0;
    double cap = 0;
};

// The map for targets (x, cap) and a darkening e.
GridFitMap build(const GridFitMetrics& m, double s, double ch, double v, Targets t, double e) {
    GridFitMap g;
    g.zone_top = e + v;
    g.x_edge = std::fma(m.x_top, s, e);
    g.x_target = t.x - e;
    g.cap_zone_start = (ch - v) - e;
    g.cap_edge = std::fma(m.cap_top, s, e);
    g.cap_target = t.cap - e;
    // The cap zone is v + 2e tall both before and after mapping, so apply can shift it whole and
    // features inside it keep their thickness.
    g.cap_zone_target = (g.cap_target - v) - 2 * e;
    g.low_scale = slope(g.x_target - g.zone_top, g.x_edge - g.zone_top);
    g.mid_scale = slope(g.cap_zone_target - g.x_target, g.cap_zone_start - g.x_edge);
    // This slope leaves the font's yMax where it was, so the cap snap fades out towards the top.
    const double top = std::fma(m.y_max, s, e);
    g.high_scale = slope(top - g.cap_target, top - g.cap_edge);
    // A cap snap that would squeeze the middle, or bend it much more than the x-height piece,
    // is dropped: the cap height stays where the outline has it.
    if (g.mid_scale < 0.75 || g.mid_scale - g.low_scale > 0.3) {
        // With the target equal to the edge, the cap zone's shift comes to zero and everything
        // from cap_zone_start up stays put. Only the middle slope has to be worked out again.
        g.cap_zone_target = (g.cap_edge - v) - 2 * e;
        g.cap_target = g.cap_edge;
        g.high_scale = 1;
        g.mid_scale = slope(g.cap_zone_target - g.x_target, g.cap_zone_start - g.x_edge);
    }
    return g;
}

double distortion(const GridFitMap& g) { return std::abs(g.low_scale - 1) + std::abs(g.mid_scale - 1); }

// Name ID 6 as UTF-8: a Windows or Unicode record (UTF-16BE) first, else a Macintosh one.
std::optional<std::string> postscript_name(FT_Face face) {
    // The first Windows or Unicode record returns at once; a Macintosh one is only remembered, as
    // a better record may follow.
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    std::optional<std::string> mac;
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName n;
        if (FT_Get_Sfnt_Name(face, i, &n) != 0 || n.name_id != TT_NAME_ID_PS_NAME)
            continue;
        if (n.platform_id == TT_PLATFORM_MICROSOFT || n.platform_id == TT_PLATFORM_APPLE_UNICODE) {
            std::string out;
            for (FT_UInt k = 0; k + 1 < n.string_len; k += 2) {
                char32_t c = static_cast<char32_t>(n.string[k] << 8 | n.string[k + 1]);
                // A surrogate pair becomes one character: D83D DE00 gives 1F600, and k skips the
                // second half. An unpaired surrogate is written as U+FFFD.
                if (c >= 0xD800 && c < 0xDC00 && k + 3 < n.string_len) {
                    const char32_t lo = static_cast<char32_t>(n.string[k + 2] << 8 | n.string[k + 3]);
                    if (lo >= 0xDC00 && lo < 0xE000) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                        k += 2;
                    }
                }
                base::utf8::append(out, c >= 0xD800 && c < 0xE000 ? char32_t{0xFFFD} : c);
            }
            return out;
        }
        if (!mac && n.platform_id == TT_PLATFORM_MACINTOSH)
            mac = std::string(reinterpret_cast<const char*>(n.string), n.string_len);
    }
    return mac;
}

bool has_table(FT_Face face, FT_ULong tag, FT_ULong& length) {
    length = 0;
    // With no buffer and a zero length, FreeType only reports the table's size.
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0;
}

} // namespace

// The tests must run in ascending order, as each piece assumes y is past the one before. With
// zone_top 1.08, x_edge 6.24 and x_target 6, low_scale is 0.953 and y = 3.66 moves to 3.54.
double GridFitMap::apply(double y) const {
    if (y < zone_top)
        return y;
    if (y <= x_edge)
        return zone_top + (y - zone_top) * low_scale;
    if (y <= cap_zone_start)
        return x_target + (y - x_edge) * mid_scale;
    if (y <= cap_edge)
        return y + (cap_zone_target - cap_zone_start);
    return cap_target + (y - cap_edge) * high_scale;
}

std::optional<GridFitMap> grid_fit_map(const GridFitMetrics& m, double size, double darkening) {
    // Written as a negated range so that NaN is refused too.
    if (!(size >= 7 && size <= 18) || std::trunc(size) != size || m.x_top == m.cap_top)
        return std::nullopt;
    const double s = size / m.units_per_em;
    const double xh = m.x_top * s, ch = m.cap_top * s;
    const double a = std::min(size * 0.015125, 0.3);
    const double limit = m.zone_limit != 0 ? m.zone_limit : m.cap_top;
    // The zone takes the tightest bound: tops of 520 and 700 units without a zone limit give
    // min(700, 173.16, 90) = 90 units, or 1.08 px at size 12 and 1000 units per em.
    const double v = s * std::min({limit, 0.333 * m.x_top, 0.5 * (m.cap_top - m.x_top)});
    const Targets dark{std::trunc(std::fma(m.x_top, s, 2 * a) + 0.5),
                       std::trunc(std::fma(m.cap_top, s, 2 * a) + 0.5)};
    const Targets plain{std::trunc(xh + 0.5), std::trunc(ch + 0.5)};
    Targets chosen = dark;
    // The rounded heights can differ: 6.24 px rounds to 6, but to 7 with twice a = 0.1815 added.
    // The pair that bends the outline less, summed over darkening a and none, wins. In that
    // example the costs are about 0.60 and 0.53, so plain is taken. The caller's darkening plays
    // no part, so the targets stay the same whatever it is.
    if (plain.x != dark.x) {
        auto cost = [&](Targets t) {
            return distortion(build(m, s, ch, v, t, a)) + distortion(build(m, s, ch, v, t, 0));
        };
        if (cost(dark) > cost(plain))
            chosen = plain;
    }
    const GridFitMap g = build(m, s, ch, v, chosen, darkening);
    if (m.x_top / m.cap_top > 0.85 && g.mid_scale < 0.33)
        return std::nullopt;
    return g;
}

double zone_limit(std::string_view name) {
    // The first name matches by prefix, the second only in full, so "Helvetica-Bold" gets 0.
    if (name.starts_with(".SFNS"))
        return 79;
    return name == "Helvetica" ? 85 : 0;
}

std::optional<double> char_outline_top(FT_Face face, double units_per_em,
                                       std::span<const std::int32_t> coords, char32_t c) {
    FT_UInt g = FT_Get_Char_Index(face, c);
    // Symbol fonts keep their characters at U+F000 upwards, so 'o' is tried again as U+F06F.
    if (g == 0 && face->charmap && face->charmap->platform_id == TT_PLATFORM_MICROSOFT &&
        face->charmap->encoding_id == TT_MS_ID_SYMBOL_CS)
        g = FT_Get_Char_Index(face, c | 0xF000);
    if (g == 0)
        return std::nullopt;
    // One unit of the scaled outline is one font unit.
    const auto ppem = static_cast<FT_F26Dot6>(std::max(units_per_em, 0.0) * 64.0);
    // This changes the face's active size, and set_variation its coordinates, so later users of
    // the face must set their own.
    if (FT_Set_Char_Size(face, 0, ppem, 72, 72) != 0)
        return std::nullopt;
    glyph_cache::set_variation(face, coords);
    if (FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return std::nullopt;
    const FT_Outline& o = face->glyph->outline;
    double top = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < o.n_points; ++i)
        top = std::max(top, static_cast<double>(o.points[i].y) / 64.0);
    return top;
}

std::optional<GridFitMetrics> grid_fit_metrics(FT_Face face, std::span<const std::int32_t> coords) {
    FT_ULong glyf = 0, head = 0;
    // The head table must reach byte 44 because yMax is read from bytes 42 and 43, big-endian and
    // signed: 07 D0 is 2000.
    if (!FT_IS_SFNT(face) || !has_table(face, TTAG_glyf, glyf) || !has_table(face, TTAG_head, head) ||
        head < 44)
        return std::nullopt;
    std::uint8_t bytes[44];
    FT_ULong length = sizeof bytes;
    if (FT_Load_Sfnt_Table(face, TTAG_head, 0, bytes, &length) != 0)
        return std::nullopt;
    GridFitMetrics m;
    m.units_per_em = face->units_per_EM;
    m.y_max = static_cast<std::int16_t>(bytes[42] << 8 | bytes[43]);
    const auto x_top = char_outline_top(face, m.units_per_em, coords, U'o');
    const auto cap_top = char_outline_top(face, m.units_per_em, coords, U'X');
    if (!x_top || !cap_top)
        return std::nullopt;
    m.x_top = *x_top;
    m.cap_top = *cap_top;
    const auto name = postscript_name(face);
    m.zone_limit = name ? zone_limit(*name) : 0;
    return m;
}

std::size_t FitKeyHash::operator()(const FitKey& k) const {
    base::SipHasher h;
    h.write_u64(k.font_id);
    h.write_u32(k.face_index);
    h.write_u64(k.variation_key);
    return static_cast<std::size_t>(h.finish());
}

} // namespace quarn::text::grid_fit

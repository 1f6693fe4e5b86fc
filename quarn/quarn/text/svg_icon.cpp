/*
 * Renders the shapes of a small SVG into one square 8-bit coverage mask, ignoring colours.
 * `icon_coverage` takes the elements in turn: `shape_path` rewrites basic shapes as path data, the
 * path parser yields segments, and `subpaths` groups them. From there a fill goes through
 * `fill_outline` and a stroke through `stroke_mask`; both end in `render`, which draws into a
 * scratch mask that `combine` merges into the result. Points are scaled and flipped to FreeType's
 * 26.6 coordinates by `Transform` on the way.
 */
#include "quarn/quarn/text/svg_icon.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include "base/trim.hpp"
#include "quarn/quarn/text/rasterize.hpp"
#include "quarn/quarn/text/svg_path.hpp"
#include "quarn/quarn/text/svg_xml.hpp"

namespace quarn::text::svg_icon {

namespace {

using svg_path::Point;
using svg_path::Segment;
using svg_xml::attribute_value;

// One FreeType library per thread, for outlines and strokers only (no faces).
class Library {
  public:
    // A failed start leaves the handle null; callers test for that before drawing.
    Library() {
        if (FT_Init_FreeType(&lib_) != 0)
            lib_ = nullptr;
    }
    ~Library() {
        if (lib_)
            FT_Done_FreeType(lib_);
    }
    // A copy would release the same FreeType handle twice.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    FT_Library get() const { return lib_; }

  private:
    FT_Library lib_ = nullptr;
};

FT_Library library() {
    // Created on the thread's first call and released when the thread ends, so no lock is needed
    // around FreeType.
    thread_local Library lib;
    return lib.get();
}

// A geometry number: trimmed, a trailing "px" removed; absent or unparsable is 0.
float geometry(std::string_view element, std::string_view name) {
    auto v = attribute_value(element, name);
    if (!v)
        return 0.0f;
    std::string_view t = base::trim_white_space(*v);
    // Removes the unit without trimming again: "12px" gives 12.
    if (t.ends_with("px"))
        t.remove_suffix(2);
    float out = 0.0f;
    return svg_path::parse_number(t, out) ? out : 0.0f;
}

// An opacity: trimmed (no unit removed), clamped to 0..1; absent or unparsable is 1.
float opacity(std::string_view element, std::string_view name) {
    auto v = attribute_value(element, name);
    float out = 1.0f;
    if (!v || !svg_path::parse_number(base::trim_white_space(*v), out))
        return 1.0f;
    return std::clamp(out, 0.0f, 1.0f);
}

void put(std::string& s, float v) {
    char buf[32];
    // `to_chars` writes the shortest text that reads back as the same float, independent of the
    // locale and without a terminating zero. On an error nothing is appended.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, ec == std::errc() ? end : buf);
}

// Pixels beyond this distance are far off the mask; clamping keeps FreeType's fixed point
// arithmetic in range for any finite input.
constexpr double FAR = 65536.0;

// 26.6 fixed point counts 64ths of a pixel, so 1.5 becomes 96.
FT_Pos fixed(double v) { return static_cast<FT_Pos>(std::lround(std::clamp(v, -FAR, FAR) * 64.0)); }

// Segments in FreeType's outline form (26.6, y up) under the scale s on a side-pixel mask.
struct Outline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;

    // The result borrows the vectors' storage: it is valid only while this object lives and its
    // vectors are not resized. The casts to short hold because both users keep the points within
    // MAX_POINTS.
    FT_Outline view(bool even_odd) {
        FT_Outline o{};
        o.n_points = static_cast<short>(points.size());
        o.n_contours = static_cast<short>(contours.size());
        o.points = points.data();
        o.tags = tags.data();
        o.contours = contours.data();
        o.flags = even_odd ? FT_OUTLINE_EVEN_ODD_FILL : FT_OUTLINE_NONE;
        return o;
    }
};

// FreeType outlines hold at most this many points; a longer path draws its first part.
constexpr std::size_t MAX_POINTS = 32000;

// `segments` points into the vector given to `subpaths`, which must outlive this and stay
// unchanged. `closed` matters to strokes alone, as filling closes each contour anyway.
struct Subpath {
    Point start;
    std::vector<const Segment*> segments;
    bool closed = false;
};

std::vector<Subpath> subpaths(const std::vector<Segment>& segments) {
    std::vector<Subpath> out;
    Point cur;
    bool open = false;
    for (const Segment& s : segments) {
        if (s.kind == Segment::Kind::MoveTo) {
            out.push_back({s.p[0], {}, false});
            cur = s.p[0];
            open = true;
            continue;
        }
        if (s.kind == Segment::Kind::Close) {
            if (open) {
                out.back().closed = true;
                // Closing returns the pen to the start, so "M0 0L4 0ZL0 4" gives a second subpath
                // that also begins at 0 0.
                cur = out.back().start;
            }
            open = false;
            continue;
        }
        if (!open) { // drawing after a close continues from the subpath's start
            out.push_back({cur, {}, false});
            open = true;
        }
        out.back().segments.push_back(&s);
        cur = s.end();
    }
    // Moves with nothing drawn after them would otherwise leave contours of a single point.
    std::erase_if(out, [](const Subpath& p) { return p.segments.empty(); });
    return out;
}

class Transform {
  public:
    Transform(double scale, double side) : s_(scale), side_(side) {}
    // SVG's y grows downwards and FreeType's upwards, hence the subtraction. With a scale of 2 and
    // a side of 48, the point (3, 4) goes to pixel (6, 40), stored as (384, 2560).
    FT_Vector operator()(Point p) const { return FT_Vector{fixed(s_ * p.x), fixed(side_ - s_ * p.y)}; }

  private:
    double s_, side_;
};

Outline fill_outline(const std::vector<Subpath>& paths, const Transform& tf) {
    Outline o;
    for (const Subpath& p : paths) {
        // The start point, plus the points each segment adds: three for a cubic, two for a
        // quadratic, one for a line.
        std::size_t need = 1;
        for (const Segment* s : p.segments)
            need += s->kind == Segment::Kind::CurveTo ? 3 : s->kind == Segment::Kind::QuadTo ? 2 : 1;
        // Tested before anything is added, so that no contour is cut off halfway. The first
        // subpath that doesn't fit ends the outline, even if a later one would fit.
        if (o.points.size() + need > MAX_POINTS)
            break;
        o.points.push_back(tf(p.start));
        o.tags.push_back(FT_CURVE_TAG_ON);
        for (const Segment* s : p.segments) {
            switch (s->kind) {
            case Segment::Kind::CurveTo:
                o.points.insert(o.points.end(), {tf(s->p[0]), tf(s->p[1]), tf(s->p[2])});
                // Points and tags must stay in step. FreeType expects two cubic control points in
                // a row and then a point on the curve, which is the order the segment holds them
                // in.
                o.tags.insert(o.tags.end(), {FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_ON});
                break;
            case Segment::Kind::QuadTo:
                o.points.insert(o.points.end(), {tf(s->p[0]), tf(s->p[1])});
                o.tags.insert(o.tags.end(), {FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON});
                break;
            default:
                o.points.push_back(tf(s->p[0]));
                o.tags.push_back(FT_CURVE_TAG_ON);
            }
        }
        // FreeType wants the index of each contour's last point, not its length.
        o.contours.push_back(static_cast<short>(o.points.size() - 1));
    }
    return o;
}

bool render(FT_Outline& outline, std::vector<std::uint8_t>& mask, std::uint32_t side) {
    // `fill_coverage` adds to what the mask holds, and the same mask serves one shape after
    // another, so the previous shape must be wiped first.
    std::fill(mask.begin(), mask.end(), 0);
    if (outline.n_points == 0)
        return false;
    return glyph_cache::fill_coverage(library(), outline, mask.data(), side, side);
}

bool stroke_mask(const std::vector<Subpath>& paths, const Transform& tf, double width_px,
                 FT_Stroker_LineCap cap, FT_Stroker_LineJoin join, std::vector<std::uint8_t>& mask,
                 std::uint32_t side) {
    // Written as a negation so that a NaN width is refused too.
    if (!(width_px > 0.0) || library() == nullptr)
        return false;
    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(library(), &stroker) != 0)
        return false;
    // The stroker takes half the width in 26.6: a stroke 4 pixels wide has the radius 128.
    FT_Fixed radius = static_cast<FT_Fixed>(std::min(width_px / 2.0, FAR) * 64.0);
    // The miter limit is 4 in 16.16 fixed point, which is SVG's default.
    FT_Stroker_Set(stroker, radius, cap, join, 4 << 16);
    std::size_t points = 0;
    for (const Subpath& p : paths) {
        // Counts three points for each segment whatever its kind, so this limit can be reached
        // sooner than the exact one in `fill_outline`.
        points += 1 + p.segments.size() * 3;
        if (points > MAX_POINTS)
            break;
        // The stroker cannot end a subpath whose segments all have zero length (it crashes),
        // so those segments are left out, and a subpath with nothing left is not begun.
        FT_Vector start = tf(p.start), last = start;
        auto same = [](FT_Vector a, FT_Vector b) { return a.x == b.x && a.y == b.y; };
        bool begun = false;
        for (const Segment* s : p.segments) {
            // Only the first `n` points belong to the segment; the loops and calls below look no
            // further.
            FT_Vector pts[3] = {tf(s->p[0]), tf(s->p[1]), tf(s->p[2])};
            int n = s->kind == Segment::Kind::CurveTo ? 3 : s->kind == Segment::Kind::QuadTo ? 2 : 1;
            bool degenerate = true;
            // Compared after rounding to 26.6, since those are the points the stroker gets: a
            // segment may have some length in the SVG and none here.
            for (int k = 0; k < n; ++k)
                degenerate = degenerate && same(pts[k], last);
            if (degenerate)
                continue;
            // Begun at the first segment with a length. The ones skipped before it all sit on
            // `start`, so that is still the right place to begin. The last argument marks the
            // subpath as open, which gives it caps; a closed one gets a join instead.
            if (!begun && FT_Stroker_BeginSubPath(stroker, &start, !p.closed) != 0)
                break;
            begun = true;
            if (n == 3)
                FT_Stroker_CubicTo(stroker, &pts[0], &pts[1], &pts[2]);
            else if (n == 2)
                FT_Stroker_ConicTo(stroker, &pts[0], &pts[1]);
            else
                FT_Stroker_LineTo(stroker, &pts[0]);
            last = pts[n - 1];
        }
        if (begun)
            FT_Stroker_EndSubPath(stroker);
    }
    FT_UInt n_points = 0, n_contours = 0;
    bool ok = false;
    // Stroking makes new points, so the limit is tested again on the result before the arrays are
    // sized and the counts narrowed to short.
    if (FT_Stroker_GetCounts(stroker, &n_points, &n_contours) == 0 && n_points > 0 &&
        n_points <= MAX_POINTS) {
        Outline o;
        o.points.resize(n_points);
        o.tags.resize(n_points);
        o.contours.resize(n_contours);
        // Non-zero filling, because the borders of a stroke can overlap and even-odd would punch
        // holes there.
        FT_Outline view = o.view(false);
        // Export appends behind the points already counted in the outline. The arrays have their
        // full size by now, but the counts must start from zero.
        view.n_points = 0;
        view.n_contours = 0;
        FT_Stroker_Export(stroker, &view);
        ok = render(view, mask, side);
    }
    FT_Stroker_Done(stroker);
    return ok;
}

// Alpha union: overlapping shapes never pass full coverage.
void combine(std::vector<std::uint8_t>& coverage, const std::vector<std::uint8_t>& mask, float alpha) {
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        // `alpha` is a product of opacities clamped to 0..1, so `m` stays within 0..255.
        int m = static_cast<int>(std::lround(mask[i] * alpha));
        int c = coverage[i];
        // Two halves of 128 give 128 + 128 − 64 = 192, and a full 255 stays 255 whatever is added.
        coverage[i] = static_cast<std::uint8_t>(std::min(c + m - c * m / 255, 255));
    }
}

std::string num_text(float v) {
    std::string s;
    put(s, v);
    return s;
}

} // namespace

std::string shape_path(std::string_view name, std::string_view e) {
    std::string d;
    auto add = [&](std::initializer_list<std::string> parts) {
        for (const auto& p : parts)
            d += p;
    };
    auto n = num_text;
    if (name == "circle" || name == "ellipse") {
        float cx = geometry(e, "cx"), cy = geometry(e, "cy");
        float rx = name == "circle" ? geometry(e, "r") : geometry(e, "rx");
        float ry = name == "circle" ? rx : geometry(e, "ry");
        // Two half arcs from the leftmost point, since an arc that ends where it starts draws
        // nothing. A circle at 12 12 with radius 10 gives "M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20
        // 0Z".
        add({"M", n(cx - rx), " ", n(cy), "a", n(rx), " ", n(ry), " 0 1 0 ", n(2 * rx), " 0", "a", n(rx), " ",
             n(ry), " 0 1 0 ", n(-2 * rx), " 0", "Z"});
    } else if (name == "rect") {
        float x = geometry(e, "x"), y = geometry(e, "y");
        float w = geometry(e, "width"), h = geometry(e, "height");
        // The radius is held to half the shorter side, or opposite corners would overlap: width
        // 10, height 4 and rx 3 give 2. A missing rx reads as 0 and leads to the plain rectangle.
        float r = std::min({geometry(e, "rx"), w / 2, h / 2});
        if (r <= 0) {
            add({"M", n(x), " ", n(y), "h", n(w), "v", n(h), "h", n(-w), "Z"});
        } else {
            auto arc = [&](float dx, float dy) { add({"a", n(r), " ", n(r), " 0 0 1 ", n(dx), " ", n(dy)}); };
            // Clockwise from the end of the top-left corner. Where the radius is half a side, the
            // straight part between two corners has zero length, which `stroke_mask` leaves out.
            add({"M", n(x + r), " ", n(y), "h", n(w - 2 * r)});
            arc(r, r);
            add({"v", n(h - 2 * r)});
            arc(-r, r);
            add({"h", n(-(w - 2 * r))});
            arc(-r, -r);
            add({"v", n(-(h - 2 * r))});
            arc(r, -r);
            d += "Z";
        }
    } else if (name == "line") {
        // Left open, so a stroke gets caps at both ends; filling it covers nothing.
        add({"M", n(geometry(e, "x1")), " ", n(geometry(e, "y1")), "L", n(geometry(e, "x2")), " ",
             n(geometry(e, "y2"))});
    } else if (name == "path") {
        if (auto v = attribute_value(e, "d"))
            d = *v;
    }
    return d;
}

std::vector<std::uint8_t> icon_coverage(std::string_view svg, float view_size, std::uint32_t side) {
    // An unusable side gives an empty vector, while the later failures give a blank mask of the
    // full size.
    if (side == 0 || side > MAX_ICON_SIDE)
        return {};
    std::vector<std::uint8_t> coverage(std::size_t{side} * side, 0);
    double scale = static_cast<double>(side) / view_size;
    // A view size of 0 makes the scale infinite, and a negative one makes it negative; both end
    // here.
    if (!std::isfinite(scale) || !(scale > 0.0) || library() == nullptr)
        return coverage;
    Transform tf(scale, side);
    std::vector<std::uint8_t> mask(coverage.size());
    for (const svg_xml::Element& el : svg_xml::elements(svg)) {
        if (el.name != "circle" && el.name != "ellipse" && el.name != "rect" && el.name != "line" &&
            el.name != "path")
            continue;
        std::string d = shape_path(el.name, el.text);
        if (d.empty())
            continue;
        std::vector<Subpath> paths;
        // Must stay alive as long as `paths`, which points into it.
        std::vector<Segment> segments = svg_path::parse(d);
        paths = subpaths(segments);
        if (paths.empty())
            continue;

        auto stroke = attribute_value(el.text, "stroke");
        auto fill = attribute_value(el.text, "fill");
        bool paint_stroke = stroke && *stroke != "none";
        // With no `fill` attribute, the shape is filled only if it has no `stroke` attribute
        // either, so line icons need not say fill="none".
        bool paint_fill = fill ? *fill != "none" : !stroke;
        float alpha = opacity(el.text, "opacity");

        // Fill and stroke are merged separately, each with the element's opacity times its own.
        if (paint_fill) {
            Outline o = fill_outline(paths, tf);
            FT_Outline view = o.view(attribute_value(el.text, "fill-rule") == "evenodd");
            if (render(view, mask, side))
                combine(coverage, mask, alpha * opacity(el.text, "fill-opacity"));
        }
        if (paint_stroke) {
            float width = 1.0f;
            auto w = attribute_value(el.text, "stroke-width");
            // An absent or unreadable width falls back to SVG's default of 1.
            if (!w || !svg_path::parse_number(*w, width))
                width = 1.0f;
            auto cap_name = attribute_value(el.text, "stroke-linecap");
            auto join_name = attribute_value(el.text, "stroke-linejoin");
            FT_Stroker_LineCap cap = cap_name == "square"  ? FT_STROKER_LINECAP_SQUARE
                                     : cap_name == "round" ? FT_STROKER_LINECAP_ROUND
                                                           : FT_STROKER_LINECAP_BUTT;
            FT_Stroker_LineJoin join = join_name == "round"   ? FT_STROKER_LINEJOIN_ROUND
                                       : join_name == "bevel" ? FT_STROKER_LINEJOIN_BEVEL
                                                              : FT_STROKER_LINEJOIN_MITER_FIXED;
            // The width is in view units: 2 in a view of 24 drawn at 48 pixels is 4 pixels.
            if (stroke_mask(paths, tf, width * scale, cap, join, mask, side))
                combine(coverage, mask, alpha * opacity(el.text, "stroke-opacity"));
        }
    }
    return coverage;
}

std::vector<std::uint8_t> icon_coverage(const icon::Icon& icon, std::uint32_t side) {
    // The view width alone sets the scale, for both axes.
    return icon_coverage(icon.body, icon.view_width, side);
}

} // namespace quarn::text::svg_icon

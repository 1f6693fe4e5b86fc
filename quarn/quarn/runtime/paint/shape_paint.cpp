/*
 * Flattens a shape's parts, in order, into triangle and segment records. Each point is scaled and
 * then shifted by the origin, and each record's rect is the bounding box of what it draws, while
 * the exact corner or end points travel in radii and uv. Clip and fade are the same for the whole
 * shape, so the fade is packed once.
 */
#include "quarn/quarn/runtime/paint/shape_paint.hpp"

#include "quarn/quarn/render/num.hpp"
#include "quarn/quarn/runtime/paint/blend.hpp"

namespace quarn::runtime::shape_paint {

namespace num = render::num;

namespace {

// Parts this faint are not worth a draw.
constexpr float INVISIBLE = 0.0005f;

// Fills only what the records of a part share; the caller still has to set rect, radii and params.
render::Instance base(F4 colour, F4 clip, const render::U4& fade) {
    render::Instance i;
    i.fill = colour;
    i.clip = clip;
    i.fade = fade;
    return i;
}

} // namespace

void push_shape(std::vector<render::Instance>& out, const std::vector<ShapePart>& parts, Point origin,
                Point scale, bool encode, F4 clip, F4 fades, float stroke_scale, float opacity) {
    const render::U4 fade = render::pack_fade(fades, clip, clip);
    auto map = [&](Point p) { return Point{p.x * scale.x + origin.x, p.y * scale.y + origin.y}; };
    for (const auto& part : parts) {
        if (const auto* fill = std::get_if<Fill>(&part)) {
            const F4 colour = blend::premul(fill->colour, encode, opacity);
            if (colour.w <= INVISIBLE)
                continue;
            // Triangulation runs on the unmapped points, and its indices point back into that same
            // list, so mapping comes after the lookup.
            for (const auto& t : shape::triangulate(fill->points)) {
                const Point a = map(fill->points[t.a]), b = map(fill->points[t.b]),
                            c = map(fill->points[t.c]);
                const float x0 = num::min(num::min(a.x, b.x), c.x), y0 = num::min(num::min(a.y, b.y), c.y);
                const float x1 = num::max(num::max(a.x, b.x), c.x), y1 = num::max(num::max(a.y, b.y), c.y);
                render::Instance i = base(colour, clip, fade);
                i.rect = F4{x0, y0, x1 - x0, y1 - y0};
                i.radii = F4{a.x, a.y, b.x, b.y};
                i.params = F4{float(t.mask), float(render::TRIANGLE), 0, 1};
                i.uv = F4{c.x, c.y, 0, 0};
                out.push_back(i);
            }
            continue;
        }
        const auto& stroke = std::get<Stroke>(part);
        const F4 colour = blend::premul(stroke.colour, encode, opacity);
        if (colour.w <= INVISIBLE)
            continue;
        // Width follows stroke_scale alone, so an uneven point scale does not thicken one
        // direction.
        const float h = stroke_scale * stroke.width * 0.5f;
        // Leaves room around the line for its half width plus a pixel: h = 2 pads by 3, a hairline
        // with h = 0.25 by 1.5.
        const float pad = num::max(h, 0.5f) + 1.0f;
        const size_t n = stroke.points.size();
        // Four points make three segments, or four when closed, the last wrapping to point 0
        // through the modulo. The n < 2 test also keeps n - 1 from wrapping around at zero.
        const size_t segments = n < 2 ? 0 : (stroke.closed ? n : n - 1);
        for (size_t s = 0; s < segments; ++s) {
            const Point p0 = map(stroke.points[s]), p1 = map(stroke.points[(s + 1) % n]);
            const float x0 = num::min(p0.x, p1.x) - pad, y0 = num::min(p0.y, p1.y) - pad;
            const float x1 = num::max(p0.x, p1.x) + pad, y1 = num::max(p0.y, p1.y) + pad;
            render::Instance i = base(colour, clip, fade);
            i.rect = F4{x0, y0, x1 - x0, y1 - y0};
            i.radii = F4{p0.x, p0.y, p1.x, p1.y};
            i.params = F4{h, float(render::STROKE), stroke.cap ? 1.0f : 0.0f, 1};
            out.push_back(i);
        }
    }
}

} // namespace quarn::runtime::shape_paint

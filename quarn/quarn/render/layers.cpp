/*
 * Turns a frame's flat record stream into a list of layer scopes with pixel bounds, and works out
 * how a layer's blur runs. The scan walks the records once with a stack of open scopes: clips and
 * margins pass inward as scopes open, and content bounds pass outward as they close. A closed
 * scope has its target rounded to whole pixels and adds it to its parent's content. The blur
 * functions are separate: one picks a reduction factor from the radius, the other turns radius and
 * factor into weights. No state is kept between calls.
 */
#include "quarn/quarn/render/layers.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "quarn/quarn/render/num.hpp"

namespace quarn::render::layers {

namespace {

// A record's rect is origin plus size, so (10, 20, 30, 40) becomes the corners (10, 20, 40, 60); a
// clip holds corners already.
Box box_of(F4 rect) { return {rect.x, rect.y, rect.x + rect.z, rect.y + rect.w}; }
Box from_clip(F4 c) { return {c.x, c.y, c.z, c.w}; }

Box grown(Box b, float m) { return {b.x0 - m, b.y0 - m, b.x1 + m, b.y1 + m}; }

Box intersect(Box a, Box b) {
    // num::min and num::max skip a NaN operand, so a NaN edge gives way to the other box's edge.
    // Boxes that don't meet give crossed corners, which empty() reports.
    return {num::max(a.x0, b.x0), num::max(a.y0, b.y0), num::min(a.x1, b.x1), num::min(a.y1, b.y1)};
}

void grow(Box& into, Box b) {
    // An empty box would still pull the union towards its corner, so it is dropped.
    if (b.empty())
        return;
    into = {num::min(into.x0, b.x0), num::min(into.y0, b.y0), num::max(into.x1, b.x1),
            num::max(into.y1, b.y1)};
}

// What one record covers, as the scan counts it: its quad with room for soft edges.
Box footprint(const Instance& in) {
    const float z = num::max(in.params.z, 0.0f);
    float margin = 1;
    switch (in.kind()) {
    case SHADOW:
        // With z = 4 a shadow reaches 13 pixels past its rect, while the soft-edged shapes below
        // reach 9.
        margin = 3 * z + 1;
        break;
    case RoundedRect:
    case GRADIENT:
    case DashedRing:
    case GradientStop:
        margin = 2 * z + 1;
        break;
    case EffectSlot:
        margin = z + 1;
        break;
    case GLYPH:
        // A turned glyph is bounded by its quad turned about its own centre. The clip is applied
        // after the turn because it does not turn with the glyph.
        if (in.params.x != 0.0f) {
            const Box q = box_of(in.rect);
            return intersect(turned(q, in.params.x, (q.x0 + q.x1) / 2, (q.y0 + q.y1) / 2),
                             from_clip(in.clip));
        }
        margin = 0;
        break;
    default:
        break;
    }
    return intersect(grown(box_of(in.rect), margin), from_clip(in.clip));
}

// Rounds and caps at 16 bits so that a large value can't spill into the next field of the key:
// 70000 becomes 65535, and NaN or a negative becomes 0.
uint64_t field(float v) { return std::min<uint64_t>(num::round_u32(v), 0xffff); }

} // namespace

Key retained_key(const Instance& l) {
    const F4 r = l.radii, u = l.uv;
    // Shifts bind tighter than the ors, so radii (1, 2, 0, 0) give a = 0x20001.
    return {field(r.x) | field(r.y) << 16 | field(r.z) << 32 | field(r.w) << 48,
            field(u.x) | field(u.y) << 16 | field(u.z) << 32 | field(u.w) << 48};
}

// Turns the four corners and takes their bounds: (0, 0, 4, 2) turned a quarter about the origin
// gives about (-2, 0, 0, 4).
Box turned(Box b, float angle, float px, float py) {
    const float c = std::cos(angle), s = std::sin(angle);
    Box out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& [x, y] : {std::pair{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}}) {
        const float dx = x - px, dy = y - py;
        const float tx = px + c * dx - s * dy, ty = py + s * dx + c * dy;
        out = {std::min(out.x0, tx), std::min(out.y0, ty), std::max(out.x1, tx), std::max(out.y1, ty)};
    }
    return out;
}

// Needs the full scope list because an additive parent forces even a plain child out of its pass.
bool Scope::inline_in(std::span<const Scope> scopes) const {
    const bool additive_parent = parent >= 0 && scopes[size_t(parent)].additive;
    return live && !retained && opacity == 1.0f && !additive && !additive_parent && blur == 0.0f &&
           fade.w == 0 && clip == NO_CLIP && !turned;
}

std::vector<Scope> scan(std::span<const Instance> instances, uint32_t width, uint32_t height) {
    std::vector<Scope> scopes;
    std::vector<size_t> open;
    const Box viewport{0, 0, float(width), float(height)};
    for (uint32_t i = 0; i < instances.size(); ++i) {
        const Instance& in = instances[i];
        const int kind = in.kind();
        if (kind == LAYER) {
            Scope s;
            s.parent = open.empty() ? -1 : int(open.back());
            // This points into scopes, so it is valid only until the push_back below, which may
            // move the elements.
            const Scope* parent = open.empty() ? nullptr : &scopes[open.back()];
            s.retained = in.params.w == 1.0f;
            if (s.retained)
                s.key = retained_key(in);
            s.angle = in.border.y;
            // A NaN or infinite angle counts as not turned, which keeps it out of the corner
            // arithmetic.
            s.turned = s.angle != 0.0f && std::isfinite(s.angle);
            s.pivot_x = in.border.z;
            s.pivot_y = in.border.w;
            s.content = box_of(in.rect);
            s.clip = in.clip;
            s.fade = in.fade;
            s.first = i;
            s.opacity = num::clamp(in.fill.w, 0.0f, 1.0f);
            s.blur = num::clamp(in.params.z, 0.0f, 64.0f);
            // Blurs add up along the nesting: a blur of 2 inside a parent with margin 9 needs 6 +
            // 9 = 15 pixels beyond the viewport.
            s.margin = std::ceil(3 * s.blur) + (parent ? parent->margin : 0.0f);
            s.additive = in.params.x == 1.0f;
            // Once a layer is turned, it and the scopes nested in it carry a clip in their own
            // unturned coordinates, hence the turn by -angle.
            if (s.turned || (parent && parent->has_effective_clip)) {
                Box base = parent && parent->has_effective_clip
                               ? parent->effective_clip
                               : grown(viewport, parent ? parent->margin : 0);
                Box e = intersect(base, from_clip(in.clip));
                if (s.turned)
                    e = turned(e, -s.angle, s.pivot_x, s.pivot_y);
                s.has_effective_clip = true;
                s.effective_clip = e;
            }
            open.push_back(scopes.size());
            scopes.push_back(s);
        } else if (kind == ScopeEnd) {
            KESTRIN_ASSERT(!open.empty(), "unbalanced layer end");
            Scope& s = scopes[open.back()];
            open.pop_back();
            s.end = i;
            const float m = std::ceil(3 * s.blur);
            const Box c = s.content;
            Box t;
            if (s.has_effective_clip) {
                const Box e = s.effective_clip;
                // Content is cut by the clip first and widened by the blur after, then rounded
                // outwards: content 10 to 50, clip 0 to 40 and m = 6 give 4 to 46.
                t = {std::floor(num::max(c.x0, e.x0) - m), std::floor(num::max(c.y0, e.y0) - m),
                     std::ceil(num::min(c.x1, e.x1) + m), std::ceil(num::min(c.y1, e.y1) + m)};
            } else {
                const Box k = from_clip(s.clip);
                t = {std::floor(num::max(num::max(c.x0 - m, k.x0 - m), -s.margin)),
                     std::floor(num::max(num::max(c.y0 - m, k.y0 - m), -s.margin)),
                     std::ceil(num::min(num::min(c.x1 + m, k.x1 + m), viewport.x1 + s.margin)),
                     std::ceil(num::min(num::min(c.y1 + m, k.y1 + m), viewport.y1 + s.margin))};
            }
            if (s.retained) {
                // A kept texture must hold all of its content, wherever the clip is now.
                if (t.empty())
                    s.opacity = 0;
                // The clipped box above only decides whether the layer shows; the size comes from
                // the content alone.
                t = {std::floor(c.x0), std::floor(c.y0), std::ceil(c.x1), std::ceil(c.y1)};
            }
            // The sum is not finite if one of the edges is infinite or NaN, so a single test
            // covers the four.
            if (t.empty() || !std::isfinite(t.x0 + t.y0 + t.x1 + t.y1))
                t = {};
            s.target = t;
            // The parent's target must hold this layer's composite (or its inline contents).
            if (s.parent >= 0 && !scopes[size_t(s.parent)].retained)
                grow(scopes[size_t(s.parent)].content,
                     s.turned ? turned(t, s.angle, s.pivot_x, s.pivot_y) : t);
        } else if (!open.empty() && !scopes[open.back()].retained) {
            grow(scopes[open.back()].content, footprint(in));
        }
    }
    KESTRIN_ASSERT(open.empty(), "unclosed layer scope");
    // A layer inside one that shows nothing shows nothing either.
    for (Scope& s : scopes)
        if (s.parent >= 0 && scopes[size_t(s.parent)].opacity == 0.0f)
            s.opacity = 0;
    return scopes;
}

BlurPlan blur_plan(float radius, uint32_t w, uint32_t h) {
    BlurPlan p;
    p.radius = num::clamp(radius, 0.001f, 64.0f);
    // A radius up to 3 is not reduced, 12 gives a factor of 4, and 24 or more gives 8.
    p.factor = num::clamp(p.radius / 3, 1.0f, 8.0f);
    const auto reduced = [&](uint32_t side) { return uint32_t(std::ceil(float(side) / p.factor)); };
    // The reduced sizes stay 0 when neither side shrinks, as for a 1 × 1 target, and reduced()
    // then reports false.
    if (reduced(w) != w || reduced(h) != h) {
        p.reduced_w = reduced(w);
        p.reduced_h = reduced(h);
    }
    return p;
}

std::vector<Tap> blur_taps(float radius, float factor) {
    const float b = num::clamp(radius, 0.001f, 64.0f);
    const float s = factor;
    // Sigma is in reduced texels: radius 12 at factor 4 gives sqrt(144 - 3.75) / 4, about 2.96, so
    // n = 9.
    const float sigma = std::sqrt(num::max(b * b - (s * s - 1) / 4, 0.0f)) / s;
    const int n = int(std::ceil(3 * sigma));
    if (n <= 0)
        return {{0, 1}};
    const auto w = [&](int i) { return i > n ? 0.0f : std::exp(-float(i * i) / (2 * sigma * sigma)); };
    float norm = 1;
    // Weights count twice because a tap serves both sides of the centre; the centre plus twice the
    // other taps makes 1.
    for (int i = 1; i <= n; ++i)
        norm += 2 * w(i);
    std::vector<Tap> taps{{0, 1 / norm}};
    for (int a = 1; a <= n && taps.size() < MAX_TAPS; a += 2) {
        const float sum = w(a) + w(a + 1);
        // With a tiny radius the weights underflow to 0, and the offset below would be 0 / 0.
        if (sum == 0.0f)
            continue;
        // One linear fetch between two texels stands for both: weights 0.6 and 0.2 at 1 and 2 give
        // offset 1.25.
        taps.push_back({float(a) + w(a + 1) / sum, sum / norm});
    }
    return taps;
}

} // namespace quarn::render::layers

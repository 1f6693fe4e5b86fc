/*
 * Turns are composed once into a shared list and afterwards referred to by 1-based index, with 0
 * meaning no turn. Paint records carry that index, and both the clip query and the hit test use it
 * to look the turn up again, treating an index past the list as no turn. Layers go another way:
 * opening one appends records to the instance list, notes where they begin, and hands the paint
 * state back empty for the content inside.
 */
#include "quarn/quarn/runtime/paint/turn.hpp"

#include <cmath>

#include "quarn/quarn/render/num.hpp"

namespace quarn::runtime::turn {

namespace num = render::num;

namespace {

using render::intersect;

// NO_CLIP is recognised by equality, so it passes through unmapped; a turned copy would no longer
// compare equal.
F4 mapped_clip(const Turn& t, F4 clip) { return clip == render::NO_CLIP ? clip : t.bbox(clip); }

render::Instance layer_record(F4 bounds, const PaintState& state) {
    render::Instance l;
    l.rect = bounds;
    l.fill = F4{0, 0, 0, 1};
    l.params = F4{0, float(render::LAYER), 0, 0};
    l.clip = state.clip;
    l.fade = render::pack_fade(state.fades, state.fade_clip, state.clip);
    return l;
}

} // namespace

Turn Turn::after(const Turn& p, const Turn& c) {
    // Bounds, pivot and angle stay the child's own; only the matrix, translation and clip are
    // composed.
    Turn t = c;
    t.m00 = p.m00 * c.m00 + p.m01 * c.m10;
    t.m01 = p.m00 * c.m01 + p.m01 * c.m11;
    t.m10 = p.m10 * c.m00 + p.m11 * c.m10;
    t.m11 = p.m10 * c.m01 + p.m11 * c.m11;
    t.tx = p.m00 * c.tx + p.m01 * c.ty + p.tx;
    t.ty = p.m10 * c.tx + p.m11 * c.ty + p.ty;
    // The parent's clip is already in screen space, so only the child's is mapped before the two
    // are intersected.
    t.clip = intersect(p.clip, mapped_clip(p, c.clip));
    return t;
}

F4 Turn::bbox(F4 r) const {
    const float xs[4] = {r.x, r.z, r.x, r.z}, ys[4] = {r.y, r.y, r.w, r.w};
    // Starts inside out, so the first corner sets all four sides. A quarter turn about the origin
    // takes 0,0,4,2 to -2,0,0,4.
    F4 out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i < 4; ++i) {
        const float x = m00 * xs[i] + m01 * ys[i] + tx;
        const float y = m10 * xs[i] + m11 * ys[i] + ty;
        out = F4{num::min(out.x, x), num::min(out.y, y), num::max(out.z, x), num::max(out.w, y)};
    }
    return out;
}

Composed compose_turn(std::vector<Turn>& turns, uint32_t parent, const TurnSpec& spec, float angle) {
    const Turn* up = parent != 0 && parent <= turns.size() ? &turns[parent - 1] : nullptr;
    // A node that doesn't turn hands on its parent's index, and nothing is appended.
    if (!spec.turns)
        return {up ? std::optional<Turn>(*up) : std::nullopt, up ? parent : 0};
    const float s = std::sin(angle), c = std::cos(angle);
    const float px = spec.pivot[0], py = spec.pivot[1];
    Turn t;
    t.bounds = spec.bounds;
    t.clip = spec.clip;
    t.m00 = c;
    t.m01 = -s;
    t.m10 = s;
    t.m11 = c;
    // Pivot minus turned pivot, which leaves the pivot where it was: a quarter turn about (10, 20)
    // gives tx 30 and ty 10, and (10, 20) maps to itself.
    t.tx = px - c * px + s * py;
    t.ty = py - s * px - c * py;
    t.pivot[0] = px;
    t.pivot[1] = py;
    t.angle = angle;
    // `up` points into `turns`, so it must be read before the push_back, which may move the
    // elements.
    if (up)
        t = Turn::after(*up, t);
    turns.push_back(t);
    return {t, static_cast<uint32_t>(turns.size())};
}

F4 screen_clip_of(std::optional<size_t> node, std::span<const PaintRecord> records,
                  std::span<const Turn> turns) {
    if (!node || *node >= records.size())
        return render::NO_CLIP;
    const PaintRecord& r = records[*node];
    if (r.turn == 0 || r.turn > turns.size())
        return r.clip;
    const Turn& t = turns[r.turn - 1];
    // The record's clip lies in the turned node's own space and needs mapping; the turn's clip is
    // already on screen.
    return intersect(mapped_clip(t, r.clip), t.clip);
}

bool hit_contains_turned(const std::unordered_map<uint64_t, size_t>& turned,
                         std::span<const PaintRecord> records, std::span<const Turn> turns, float p,
                         uint64_t node, F4 rect, float x, float y) {
    // Half-open, so a point on an edge shared by two rects is inside only one of them.
    auto inside = [&](float px, float py) {
        return rect.x <= px && px < rect.z && rect.y <= py && py < rect.w;
    };
    const auto it = turned.find(node);
    if (it == turned.end() || it->second >= records.size())
        return inside(x, y);
    const uint32_t index = records[it->second].turn;
    if (index == 0 || index > turns.size())
        return inside(x, y);
    const Turn& t = turns[index - 1];
    if (!(t.clip.x / p <= x && x < t.clip.z / p && t.clip.y / p <= y && y < t.clip.w / p))
        return false;
    // Composed turns hold only rotations, so the transposed matrix is the inverse. The translation
    // is in device pixels, hence scaling by p before subtracting it and dividing afterwards.
    const float qx = x * p - t.tx, qy = y * p - t.ty;
    return inside((t.m00 * qx + t.m10 * qy) / p, (t.m01 * qx + t.m11 * qy) / p);
}

void open_turned_layer(std::vector<render::Instance>& out, std::vector<OpenLayer>& open, uint64_t first,
                       uint64_t second, F4 bounds, float angle, float pivot_x, float pivot_y,
                       PaintState& state) {
    if (state.pending) {
        const F4 r = state.pending->rect;
        const F4 c = state.clip;
        // One layer record holds one clip rect with its radii. If the current clip cuts into the
        // pending rect, as when it ends at 50 and the rect at 80, a square-cornered outer layer
        // takes the current clip and the turned one keeps the rounded rect.
        if (c.x > r.x || c.y > r.y || c.z < r.z || c.w < r.w) {
            open.push_back({first, out.size(), second});
            render::Instance l = layer_record(bounds, state);
            l.fade.w = render::pack_clip_radii(state.clip, F4{});
            out.push_back(l);
            // The outer layer has taken the clip and fades, so they are cleared to keep the inner
            // layer from applying them again.
            state.clip = render::NO_CLIP;
            state.fade_clip = render::NO_CLIP;
            state.fades = F4{};
        }
        state.clip = intersect(state.clip, r);
    }
    open.push_back({first, out.size(), second});
    render::Instance l = layer_record(bounds, state);
    l.border = F4{0, angle, pivot_x, pivot_y};
    if (state.pending)
        l.fade.w = render::pack_clip_radii(state.clip, state.pending->radii);
    out.push_back(l);
    // The layer now carries the clip, fades and radii, so its content starts with none of them.
    state = PaintState{};
}

} // namespace quarn::runtime::turn

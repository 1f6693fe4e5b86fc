#include "quarn/quarn/runtime/paint/pixel_snap.hpp"

#include "quarn/quarn/render/num.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <tuple>

namespace quarn::runtime::pixel_snap {

namespace num = quarn::render::num;

namespace {

// A node glide or layer placement untouched this many frames is forgotten.
constexpr uint32_t FORGET_AFTER = 120;
// A layer's earlier placements fade out over this long once it rests.
constexpr double SETTLE_SECONDS = 0.1;

// std::floor is a library call on the baseline x86-64 target; this runs several times per
// painted node. Values past 2^23 are whole already, and NaN passes through.
float floor_of(float v) {
    if (!(std::fabs(v) < 8388608.0f))
        return v;
    const float t = static_cast<float>(static_cast<int32_t>(v));
    return t > v ? t - 1 : t;
}

float round_half_up(float v) { return floor_of(v + 0.5f); }

// The edge rule on coordinates relative to the origin; the result is relative to the rounded
// origin. The negated test keeps a NaN extent as it is.
std::pair<float, float> snap_rel(float s, float e) {
    if (!(e - s >= 0.5f))
        return {s, e};
    const float s2 = round_half_up(s);
    return {s2, num::max(round_half_up(e), s2 + 1)};
}

float largest_distance(const Edges& a, const Edges& b) {
    float d = 0;
    for (int i = 0; i < 4; ++i)
        d = num::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// 1 within 1/16 px, none at 1 px and beyond. The quotient is 1 or more exactly when 1 - distance
// is 0.9375 or more, which spares the division for the nodes at rest.
float strength(float distance) {
    const float left = 1 - distance;
    return left >= 0.9375f ? 1.0f : num::clamp(left / 0.9375f, 0, 1);
}

// v - v is 0 for a finite v and NaN for an infinite or NaN one: one test for all four edges.
bool finite(const Edges& e) { return (e[0] - e[0]) + (e[1] - e[1]) + (e[2] - e[2]) + (e[3] - e[3]) == 0; }

Edges lerp(const Edges& from, const Edges& to, float t) {
    Edges out;
    for (int i = 0; i < 4; ++i)
        out[i] = from[i] + (to[i] - from[i]) * t;
    return out;
}

// Where the earlier snapped edges land when moved in or out by whole pixels on both sides to the
// extent `extent`; false when that would leave less than a pixel. Out-parameters rather than an
// optional pair: this runs for every node at rest, and the optional's flag byte cost a stall.
inline bool symmetric(float S, float E, float extent, float& out_s, float& out_e) {
    const float k = floor_of(((E - S) - extent) * 0.5f + 0.5f);
    if (!((E - S) - 2 * k >= 1))
        return false;
    out_s = S + k;
    out_e = E - k;
    return true;
}

inline bool resting_into(const SnapState& earlier, int axis, float start, float end, float& out_s,
                         float& out_e) {
    const float s = earlier.rest[axis], e = earlier.rest[axis + 2];
    const float S = earlier.snapped_rest[axis], E = earlier.snapped_rest[axis + 2];
    if (S != floor_of(S) || E != floor_of(E))
        return false;
    if (!(std::fabs((start - s) - (e - end)) < 1.0f / 16))
        return false;
    return symmetric(S, E, end - start, out_s, out_e);
}

// The rest edges of one axis snapped: by `resting` when an earlier state allows it, else by the
// edge rule.
inline void snap_rest_axis(const SnapState* earlier, int axis, float s, float e, float& out_s, float& out_e) {
    if (earlier && e - s >= 0.5f && resting_into(*earlier, axis, s, e, out_s, out_e))
        return;
    std::tie(out_s, out_e) = snap_rel(s, e);
}

float smoothstep(double m) {
    const float t = static_cast<float>(std::clamp(m, 0.0, 1.0));
    return t * t * (3 - 2 * t);
}

} // namespace

std::pair<float, float> snap_axis(float s, float e, float o) {
    const auto [s2, e2] = snap_rel(s, e);
    const float ro = round_half_up(o);
    return {s2 + ro, e2 + ro};
}

Edges snap_edges(const Edges& edges, Point origin) {
    Edges out;
    for (int a = 0; a < 2; ++a) {
        const auto [s, e] = snap_axis(edges[a] - origin[a], edges[a + 2] - origin[a], origin[a]);
        out[a] = s;
        out[a + 2] = e;
    }
    return out;
}

std::optional<std::pair<float, float>> resting(const SnapState& earlier, int axis, float start, float end) {
    float s = 0, e = 0;
    if (!resting_into(earlier, axis, start, end, s, e))
        return std::nullopt;
    return std::pair{s, e};
}

std::optional<Motion> motion(const Edges& animated, const std::optional<Edges>& rest, bool skip,
                             bool keep_height, float factor) {
    if (skip || !rest)
        return std::nullopt;
    Motion m;
    for (int i = 0; i < 4; ++i)
        m.deltas[i] = factor * (animated[i] - (*rest)[i]);
    if (keep_height)
        m.deltas[3] = m.deltas[1];
    m.rest = *rest;
    return m;
}

void Glides::begin_frame(Point pivot, double time) {
    ++frame_;
    time_ = time;
    pivot_ = pivot;
    records_.clear();
    moving_ = false;
    std::erase_if(nodes_, [&](const auto& kv) { return frame_ - kv.second.used >= FORGET_AFTER; });
    std::erase_if(layers_, [&](const auto& kv) { return frame_ - kv.second.used >= FORGET_AFTER; });
}

SnapState Glides::glide(uint64_t key, const Motion& m, const Edges& animated, Point origin,
                        const std::optional<SnapState>& earlier) {
    SnapState st;
    st.deltas = m.deltas;
    Edges current;    // the animated edges, relative to the origin
    Edges correction; // snapped rest minus rest
    for (int a = 0; a < 2; ++a) {
        current[a] = animated[a] - origin[a];
        current[a + 2] = animated[a + 2] - origin[a];
        const float s = current[a] - m.deltas[a], e = current[a + 2] - m.deltas[a + 2];
        float ss, se;
        snap_rest_axis(earlier ? &*earlier : nullptr, a, s, e, ss, se);
        st.rest[a] = s;
        st.rest[a + 2] = e;
        st.snapped_rest[a] = ss;
        st.snapped_rest[a + 2] = se;
        correction[a] = ss - s;
        correction[a + 2] = se - e;
    }

    auto [it, fresh] = nodes_.try_emplace(key);
    NodeGlide& g = it->second;
    if (fresh) {
        // It starts from where it is now, snapped; when it stays centred on last frame's edges,
        // from the whole-pixel edges those imply, so a centred resize does not wobble.
        for (int a = 0; a < 2; ++a) {
            const float s = current[a], e = current[a + 2];
            const auto [ss, se] = snap_rel(s, e);
            float cs = ss - s, ce = se - e;
            if (earlier && e - s >= 0.5f) {
                const float m_off = std::fabs((s - earlier->rest[a]) - (earlier->rest[a + 2] - e));
                float is, ie;
                if (m_off < 1 &&
                    symmetric(earlier->snapped_rest[a], earlier->snapped_rest[a + 2], e - s, is, ie)) {
                    cs += (is - s - cs) * (1 - m_off);
                    ce += (ie - e - ce) * (1 - m_off);
                }
            }
            g.start_correction[a] = cs;
            g.start_correction[a + 2] = ce;
        }
        g.start_delta = m.deltas;
        g.rest = m.rest;
        g.weight = m.weight;
        g.ratio = {};
    } else if (g.rest != m.rest || g.weight != m.weight) {
        // A new destination mid-flight: carry on from the correction last painted.
        for (int i = 0; i < 4; ++i)
            g.start_correction[i] = g.last_correction[i];
        g.start_delta = m.deltas;
        g.rest = m.rest;
        g.weight = m.weight;
    }

    const float ro[2] = {round_half_up(origin[0]), round_half_up(origin[1])};
    for (int i = 0; i < 4; ++i) {
        const float start = g.start_delta[i];
        if (std::fabs(start) > 1.0f / 64)
            g.ratio[i] = num::clamp(m.deltas[i] / start, -1, 1);
        const float r = g.ratio[i];
        const float painted = correction[i] + (g.start_correction[i] - correction[i]) * r;
        g.last_correction[i] = painted;
        // Landing exactly on the snapped edge, not on rest + correction, leaves no rounding error.
        st.painted[i] = painted == correction[i] ? m.deltas[i] + ro[i % 2] + st.snapped_rest[i]
                                                 : m.deltas[i] + ro[i % 2] + st.rest[i] + painted;
    }
    st.ratios = g.ratio;
    g.used = frame_;
    return st;
}

Edges Glides::rest_snap(uint64_t key, const Edges& rest, Point origin, const SnapState* earlier,
                        SnapState& st) {
    // Most frames have no glide at all; the lookup's bucket division is then wasted.
    if (!nodes_.empty())
        nodes_.erase(key);
    if (earlier && earlier->gliding()) {
        // Settle on the edges the glide was heading for, if they still fit.
        bool fits = false;
        float unused_s, unused_e;
        for (int a = 0; a < 2; ++a)
            fits = fits || resting_into(*earlier, a, rest[a] - origin[a], rest[a + 2] - origin[a], unused_s,
                                        unused_e);
        if (fits) {
            const std::optional<SnapState> was = *earlier;
            st = glide(key, Motion{{}, rest, 1.0f}, rest, origin, was);
            nodes_.erase(key);
            return st.painted;
        }
    }
    // Most nodes at rest rest where they did last frame: then the resting rule gives back the
    // earlier snapped edges unchanged (the whole-pixel widths it left differ from the rest
    // widths by less than a pixel), and only the rounded origin can have moved.
    if (earlier && !earlier->gliding()) {
        const Edges rel{rest[0] - origin[0], rest[1] - origin[1], rest[2] - origin[0], rest[3] - origin[1]};
        if (rel == earlier->rest) {
            const float rx = round_half_up(origin[0]), ry = round_half_up(origin[1]);
            const Edges painted{earlier->snapped_rest[0] + rx, earlier->snapped_rest[1] + ry,
                                earlier->snapped_rest[2] + rx, earlier->snapped_rest[3] + ry};
            if (&st != earlier)
                st = *earlier;
            st.painted = painted;
            return painted;
        }
    }
    // Each axis reads only its own fields of `earlier` before writing them, so `st` may be it.
    // The painted edges are returned from registers: read back from `st` right after the
    // stores, they would stall the load.
    Edges painted;
    for (int a = 0; a < 2; ++a) {
        const float s = rest[a] - origin[a], e = rest[a + 2] - origin[a];
        float ss, se;
        snap_rest_axis(earlier, a, s, e, ss, se);
        const float ro = round_half_up(origin[a]);
        st.rest[a] = s;
        st.rest[a + 2] = e;
        st.snapped_rest[a] = ss;
        st.snapped_rest[a + 2] = se;
        painted[a] = ss + ro;
        painted[a + 2] = se + ro;
    }
    st.painted = painted;
    st.deltas = {};
    st.ratios = {};
    return painted;
}

uint32_t Glides::layer(uint64_t key, const Edges& snapped, const Edges& raw, Point origin, bool instant) {
    if (!finite(snapped) || !finite(raw)) {
        // Nothing to carry over from a placement that can't be drawn: nodes snap on their own.
        records_.push_back(LayerRecord{{}, {}, origin, 1.0f, 0.0f});
        return static_cast<uint32_t>(records_.size());
    }
    Edges rel;
    for (int i = 0; i < 4; ++i)
        rel[i] = snapped[i] - origin[i % 2];
    auto [it, fresh] = layers_.try_emplace(key);
    LayerGlide& g = it->second;
    if (fresh) {
        g.last = rel;
        g.moved_at = time_;
        g.rested_at = -std::numeric_limits<double>::infinity();
    }

    // A layer that only grew or shrank about 0 or about the pivot has not moved.
    bool off_origin = false, off_pivot = false;
    for (int a = 0; a < 2; ++a) {
        const float last_extent = g.last[a + 2] - g.last[a];
        const float ratio = std::fabs(last_extent) <= 0.001f ? 1.0f : (rel[a + 2] - rel[a]) / last_extent;
        const float pivot = pivot_[a] - origin[a];
        off_origin = off_origin || std::fabs(rel[a] - g.last[a] * ratio) > 1.0f / 256;
        off_pivot = off_pivot || std::fabs(rel[a] - (pivot + (g.last[a] - pivot) * ratio)) > 1.0f / 256;
    }
    const auto settle = [&] { return instant ? 1.0f : smoothstep((time_ - g.rested_at) / SETTLE_SECONDS); };

    float blend;
    if (off_origin && off_pivot) {
        if (!g.moving) {
            // The placement it leaves joins the two heaviest it still remembers.
            const float l = settle();
            EarlierPlacement c[3] = {
                {g.last, l}, {g.a.rect, (1 - l) * g.a.weight}, {g.b.rect, (1 - l) * g.b.weight}};
            if (c[1].weight > c[0].weight)
                std::swap(c[0], c[1]);
            if (c[2].weight > c[1].weight)
                std::swap(c[1], c[2]);
            if (c[1].weight > c[0].weight)
                std::swap(c[0], c[1]);
            g.a = c[0];
            g.b = c[1];
            g.moving = true;
        }
        g.last = rel;
        g.moved_at = time_;
        blend = 0;
    } else {
        if (g.moving) {
            g.moving = false;
            g.rested_at = g.moved_at;
        }
        blend = settle();
        if (blend >= 1)
            g.a.weight = g.b.weight = 0;
    }
    g.used = frame_;

    LayerRecord rec;
    rec.origin = origin;
    rec.blend = blend;
    const auto place = [&](const EarlierPlacement& p) {
        Placement out;
        if (!(p.weight > 0))
            return out;
        for (int a = 0; a < 2; ++a) {
            const float extent = rel[a + 2] - rel[a];
            out.scale[a] = std::fabs(extent) <= 0.001f ? 1.0f : (p.rect[a + 2] - p.rect[a]) / extent;
            out.offset[a] = p.rect[a] - rel[a] * out.scale[a];
        }
        out.weight = (1 - blend) * p.weight;
        return out;
    };
    rec.a = place(g.a);
    rec.b = place(g.b);
    rec.alpha = strength(largest_distance(snapped, raw));
    records_.push_back(rec);
    return static_cast<uint32_t>(records_.size());
}

const Glides::LayerRecord* Glides::record(uint32_t handle) const {
    return handle == 0 || handle > records_.size() ? nullptr : &records_[handle - 1];
}

Snapped Glides::snapped(uint64_t key, const std::optional<Motion>& m, const Edges& animated,
                        const Edges& rest, Point origin, float motion_factor, uint32_t layer_handle,
                        const std::optional<SnapState>& earlier) {
    Snapped out;
    out.state = earlier;
    out.rect = snap(key, m, animated, rest, origin, motion_factor, layer_handle, out.state);
    return out;
}

Edges Glides::snap(uint64_t key, const std::optional<Motion>& m, const Edges& animated, const Edges& rest,
                   Point origin, float motion_factor, uint32_t layer_handle,
                   std::optional<SnapState>& state) {
    // Most nodes of a frame rest where they rested: their earlier snapped edges come back as
    // they were, only moved by a new rounded origin. Equal to the finite rest edges kept last
    // time, the edges are finite themselves (a NaN equals nothing). The rest is kept out of
    // line, so this path saves and restores next to nothing.
    if (!m && layer_handle == 0 && state && !state->gliding() && animated == rest) {
        const float ox = origin[0], oy = origin[1];
        const Edges& was = state->rest;
        if (rest[0] - ox == was[0] && rest[1] - oy == was[1] && rest[2] - ox == was[2] &&
            rest[3] - oy == was[3]) {
            if (!nodes_.empty())
                nodes_.erase(key);
            const float rx = round_half_up(ox), ry = round_half_up(oy);
            const Edges& at = state->snapped_rest;
            state->painted = {at[0] + rx, at[1] + ry, at[2] + rx, at[3] + ry};
            return state->painted;
        }
    }
    return snap_changed(key, m, animated, rest, origin, motion_factor, layer_handle, state);
}

Edges Glides::snap_changed(uint64_t key, const std::optional<Motion>& m, const Edges& animated,
                           const Edges& rest, Point origin, float motion_factor, uint32_t layer_handle,
                           std::optional<SnapState>& state) {
    // A rect that can't be drawn is passed through rather than let into the glides.
    if (!finite(animated) || !finite(rest) || (m && (!finite(m->deltas) || !finite(m->rest)))) {
        state.reset();
        return animated;
    }
    if (layer_handle != 0) {
        const Edges painted = in_layer(key, m, animated, rest, origin, motion_factor, layer_handle, state);
        state.reset();
        return painted;
    }
    const float u = strength(largest_distance(animated, rest));
    if (!(u > 0)) {
        state.reset();
        return animated;
    }
    Edges painted;
    if (m) {
        SnapState st = glide(key, *m, animated, origin, state);
        painted = st.painted;
        state = st;
    } else {
        const bool had = state.has_value();
        SnapState& st = had ? *state : state.emplace();
        painted = rest_snap(key, rest, origin, had ? &st : nullptr, st);
    }
    if (u >= 1)
        return painted;
    state.reset();
    return lerp(animated, painted, u);
}

Edges Glides::in_layer(uint64_t key, const std::optional<Motion>& m, const Edges& animated, const Edges& rest,
                       Point origin, float motion_factor, uint32_t layer_handle,
                       const std::optional<SnapState>& earlier) {
    const LayerRecord* rec = record(layer_handle);
    assert(rec && "a layer handle from this frame");
    const float blend = rec->blend, alpha = rec->alpha;
    Edges base = animated;
    float carried = 0; // the largest correction kept from an earlier placement
    if (alpha > 0 && blend < 1) {
        Edges own;
        if (m && blend == 0) {
            own = glide(key, *m, animated, origin, earlier).painted;
        } else if (m) {
            Edges at_rest;
            for (int i = 0; i < 4; ++i)
                at_rest[i] = animated[i] - m->deltas[i];
            own = snap_edges(at_rest, origin);
            for (int i = 0; i < 4; ++i)
                own[i] += m->deltas[i];
        } else {
            SnapState st;
            own = rest_snap(key, rest, origin, earlier ? &*earlier : nullptr, st);
        }
        base = lerp(animated, own, alpha * (1 - blend));
        for (const Placement* p : {&rec->a, &rec->b}) {
            if (!(p->weight > 0))
                continue;
            Edges mapped;
            for (int i = 0; i < 4; ++i)
                mapped[i] =
                    (animated[i] - origin[i % 2]) * p->scale[i % 2] + p->offset[i % 2] + origin[i % 2];
            const Edges snapped_there = snap_edges(mapped, origin);
            const float closeness = num::clamp(1 - largest_distance(animated, mapped), 0, 1);
            const float w = (1 - alpha) * p->weight * closeness;
            for (int i = 0; i < 4; ++i) {
                const float add = (snapped_there[i] - mapped[i]) * w;
                base[i] += add;
                carried = num::max(carried, std::fabs(add));
            }
        }
    }
    Edges painted = base;
    if (blend > 0) {
        Edges final_rect;
        if (m) {
            Motion scaled = *m;
            for (float& d : scaled.deltas)
                d *= motion_factor;
            final_rect = glide(key, scaled, animated, origin, earlier).painted;
        } else {
            SnapState st;
            final_rect = rest_snap(key, rest, origin, earlier ? &*earlier : nullptr, st);
        }
        if (blend >= 1) {
            painted = final_rect;
        } else {
            for (int i = 0; i < 4; ++i)
                painted[i] = base[i] + (final_rect[i] - animated[i]) * blend;
        }
        if ((1 - blend) * largest_distance(final_rect, animated) > 1.0f / 128)
            moving_ = true;
    }
    if (carried > 1.0f / 128)
        moving_ = true;
    return painted;
}

} // namespace quarn::runtime::pixel_snap

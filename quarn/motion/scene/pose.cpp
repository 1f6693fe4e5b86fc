// Pose sampling: turns the dirty nodes of the scene into poses, refreshes each node's world
// rect, child origin and rest target, and computes exact (analytic) poses with velocities.

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/scene.hpp"

namespace quarn_motion::scene {

namespace {

float blend(float t, float h, float s) { return (1.0f - t) * h + t * s; }

} // namespace

void Scene::sample_dirty() {
    // `order_` has to list parents before children: dirtiness is passed down in this pass, and
    // sampling a child reads its parent's fresh origin and width.
    for (const std::uint32_t s : order_) {
        Node& n = nodes_[s];
        const bool carried = n.parent != NONE && nodes_[n.parent].dirty;
        if (carried)
            n.dirty = true;
        if (!n.dirty)
            continue;
        sample_node(s, carried);
    }
    // Cleared in a second pass, because children later in the order still need to see that their
    // parent was dirty.
    for (const std::uint32_t s : order_)
        nodes_[s].dirty = false;
}

// Builds one pose from the lane values the store holds now: base rect, presence blend, properties,
// clip, flags. It also leaves behind what the node's children read, namely its world rect, child
// origin, rest target and presented pose.
void Scene::sample_node(std::uint32_t slot, bool carried) {
    Node& n = nodes_[slot];
    const bool self_dirty = !carried; // a carried node is sampled for its parent's sake
    const bool reduced = store.reduced_motion;

    // Reads a built-in property's current lanes; false without a valid track.
    auto lanes = [&](PropKey k, std::size_t need, float* out) {
        // Without a track `out` is left untouched, so callers fill it with the resting value
        // first.
        const auto h = track_of(slot, k);
        if (!h)
            return false;
        const std::size_t count = store.lane_count[h->index];
        if (need == 4)
            KESTRIN_ASSERT(count >= 4, "a frame, radius or mask track needs 4 lanes");
        const std::uint32_t first = store.first_lane[h->index];
        for (std::size_t i = 0; i < need && i < count; ++i)
            out[i] = store.value[first + i];
        return true;
    };

    // 2. Base rect.
    float v0x = 0, v0y = 0;
    if (n.parent != NONE) {
        // The parent's origin already includes its offset and presence shift, so children move
        // along with both.
        v0x = nodes_[n.parent].child_x;
        v0y = nodes_[n.parent].child_y;
    }
    float ox, oy, w, h;
    const bool on_path = n.travel.state == 1;
    if (on_path) {
        // Progress per axis, 0 at `from` and 1 at `to`; without a track the node counts as
        // arrived.
        float p[2] = {1.0f, 1.0f};
        lanes(key::TRAVEL, 2, p);
        const auto [ux, uy] = ancestors_origin(slot);
        const Travel& tr = n.travel;
        // Only the destination gets the ancestors' origin added, so it follows moving ancestors
        // while the start stays fixed in the scene. From 10 to 20 with an origin of 100, half way
        // is 10 + 110 * 0.5 = 65.
        ox = tr.from.x + (tr.to.x + ux - tr.from.x) * p[0];
        oy = tr.from.y + (tr.to.y + uy - tr.from.y) * p[1];
        const float ffx = tr.from.x + tr.from.width, ffy = tr.from.y + tr.from.height;
        const float fx = ffx + (tr.to.x + tr.to.width + ux - ffx) * p[0];
        const float fy = ffy + (tr.to.y + tr.to.height + uy - ffy) * p[1];
        w = fx - ox;
        h = fy - oy;
    } else {
        float f[4];
        if (lanes(key::FRAME, 4, f)) {
            ox = v0x + f[0];
            oy = v0y + f[1];
            w = f[2] - f[0];
            h = f[3] - f[1];
        } else {
            ox = v0x + n.rest.x;
            oy = v0y + n.rest.y;
            w = n.rest.width;
            h = n.rest.height;
        }
        // Follows the parent's drawn trailing edge: a parent with a rest width of 140 that is
        // drawn 120 wide moves the rider by -20. The parent must have been sampled first.
        if (n.parent != NONE && n.rides_trailing)
            ox += nodes_[n.parent].world.width - nodes_[n.parent].rest.width;
    }

    // 3.–4. Presence blend.
    float t = 1.0f;
    // A node without a presence track counts as fully shown.
    lanes(key::PRESENCE, 1, &t);
    const Look& hid = n.hidden;
    const Look& sh = n.shown;
    float b_blur = blend(t, hid.blur, sh.blur), b_clip = blend(t, hid.clip, sh.clip);
    float b_scale = blend(t, hid.scale, sh.scale);
    float b_px = blend(t, hid.offset_x, sh.offset_x), b_py = blend(t, hid.offset_y, sh.offset_y);
    float b_fx = blend(t, hid.offset_fx, sh.offset_fx), b_fy = blend(t, hid.offset_fy, sh.offset_fy);
    // Under reduced motion presence only fades: opacity is still blended below, while the rest
    // goes to its neutral value, which for scale is 1.
    if (reduced) {
        b_blur = b_clip = 0;
        b_scale = 1;
        b_px = b_py = b_fx = b_fy = 0;
    }

    // 5.–8. Properties.
    float m = n.rest_opacity;
    lanes(key::OPACITY, 1, &m);
    // The clamp comes last because an overshooting presence or opacity spring can leave the range
    // 0 to 1.
    const float opacity = std::clamp(blend(t, hid.opacity, sh.opacity) * m, 0.0f, 1.0f);
    float scale = b_scale;
    if (float sp = 1.0f; lanes(key::SCALE, 1, &sp))
        scale = b_scale * sp;
    // A spring that swings below zero would otherwise give a negative scale, which mirrors the
    // element.
    scale = std::fmax(scale, 0.0f);
    float o[2] = {0, 0};
    lanes(key::OFFSET, 2, o);
    float rotation = 0;
    lanes(key::ROTATION, 1, &rotation);
    float blur_prop = 0;
    lanes(key::BLUR, 1, &blur_prop);
    float blur = std::fmax(b_blur + blur_prop, 0.0f);
    // Drops the faint tail of a blur to exactly 0, so the blurred flag below goes off as well.
    if (blur < 0.015625f)
        blur = 0;
    value::Corners corners = n.rest_corners;
    lanes(key::RADIUS, 4, corners.r);
    value::SrgbColor fill = n.rest_fill;
    if (const auto fh = track_of(slot, key::FILL)) {
        const std::uint32_t first = store.first_lane[fh->index];
        fill = value::Animatable<value::SrgbColor>::read_lanes(
            std::span<const float>(&store.value[first], store.lane_count[fh->index]));
    }
    Mask mask;
    lanes(key::MASK, 4, mask.inset);

    // 9. Clip reveal.
    if (n.clip_edge != transition::NO_CLIP) {
        const float f = std::clamp(b_clip, 0.0f, 1.0f);
        if (f > 0) {
            // Maps the clip edge to an index in `mask.inset`; the `& 3` keeps the lookup inside
            // the table. Edges 0 and 1 cut across the width, 2 and 3 across the height.
            static constexpr int inset_of_edge[4] = {2, 0, 3, 1}; // right, left, bottom, top
            const int i = inset_of_edge[n.clip_edge & 3];
            const float d = f * (n.clip_edge <= 1 ? w : h);
            // Added to the inset from the mask property, so both can act together. A clip of 0.25
            // on a width of 200 adds 50.
            mask.inset[i] += d;
            const float r = n.clip_radius;
            // The radius grows with the cut and stops at `r`: for a radius of 8, a cut of 2 gives
            // 2 and a cut of 8 or more gives 8. The small floor avoids dividing by zero for square
            // corners.
            mask.radius[i] = r * std::fmin(d / std::fmax(r, 0.001f), 1.0f);
        }
    }

    // 10. Visual origin and anchor.
    const float vx = ox + w * b_fx + b_px + o[0];
    const float vy = oy + h * b_fy + b_py + o[1];
    const float ax = vx + w * n.anchor_x;
    const float ay = vy + h * n.anchor_y;

    // 11. Flags.
    std::uint32_t running = on_path ? 3u : 0u;
    bool any_active = false;
    for (PropKey k = 0; k < key::BUILT_IN; ++k)
        if (track_active(slot, k)) {
            running |= static_cast<std::uint32_t>(props::aspect_bits(k));
            any_active = true;
        }
    std::uint32_t flags = 0;
    // A carried node counts as changed only when a track of its own is active; otherwise it is
    // reported as carried alone.
    if (any_active || self_dirty)
        flags |= POSE_CHANGED;
    if (carried) {
        flags |= POSE_CARRIED;
        const Node& p = nodes_[n.parent];
        // Merges what the parent runs with what it was itself carried by, so a grandchild also
        // learns what moves its grandparent.
        if (p.presented)
            flags |= ((p.presented->running_aspects() | p.presented->carried_aspects()) & 0xFF)
                     << POSE_CARRIED_SHIFT;
    }
    if (!mask.is_none())
        flags |= POSE_MASKED;
    if (blur != 0)
        flags |= POSE_BLURRED;
    flags |= (running & 0xFF) << POSE_RUNNING_SHIFT;

    // 12.–13. Target record, world rect and child origin.
    compute_target(slot, {vx, vy, w, h});
    // The world rect leaves out offset and presence shift, while the child origin includes them.
    n.world = {ox, oy, w, h};
    n.child_x = vx;
    n.child_y = vy;

    // 14. The pose.
    Pose pose;
    if (n.parent != NONE)
        pose.parent = nodes_[n.parent].id;
    pose.phase = static_cast<std::uint32_t>(n.phase);
    pose.phase_generation = n.phase == Phase::Leaving ? n.leaving_generation : 0;
    pose.id = n.id;
    // Only the rect in the pose is snapped to pixels. The child origin keeps its exact value, so
    // rounding doesn't add up down the tree.
    pose.rect = snap({vx, vy, w, h}, store.pixel_scale);
    pose.anchor_x = ax;
    pose.anchor_y = ay;
    pose.corners = corners;
    pose.fill = fill;
    pose.mask = mask;
    pose.opacity = opacity;
    pose.scale_x = pose.scale_y = scale;
    pose.rotation = rotation;
    pose.blur = blur;
    pose.flags = flags;
    // A leaving node can stop taking input while it is still drawn, if its transition asks for
    // that.
    pose.interactive = !(n.phase == Phase::Leaving && n.transition.inert_while_leaving);
    n.presented = pose;
    poses_.push_back(pose);
    ++sample_count_;
}

// Works out where the visual rect will be once queued motion has ended. It builds on the parent's
// target record, so parents must come first here too.
void Scene::compute_target(std::uint32_t slot, const value::Rect& visual) {
    Node& n = nodes_[slot];
    RestTarget& target = targets_[slot];
    // Exact comparison works because the shortcut below copies the drawn position unchanged into
    // the target.
    const bool parent_settled = n.parent == NONE || (targets_[n.parent].child_x == nodes_[n.parent].child_x &&
                                                     targets_[n.parent].child_y == nodes_[n.parent].child_y);
    // When nothing that moves the rect is active, the target is the drawn rect itself. Opacity,
    // scale and the like are left out because they don't affect it. Riders are excluded because
    // they also depend on the parent's width, which the origin check can't see.
    if (!n.rides_trailing && parent_settled && !track_active(slot, key::TRAVEL) &&
        !track_active(slot, key::FRAME) && !track_active(slot, key::PRESENCE) &&
        !track_active(slot, key::OFFSET)) {
        target.rect = visual;
        target.child_x = visual.x;
        target.child_y = visual.y;
        target.away = false;
        return;
    }

    // Where each track's queued motion ends.
    auto finals = [&](PropKey k, std::size_t count, float* out) {
        const auto h = track_of(slot, k);
        return h && store.final_targets(*h, std::span<float>(out, count));
    };

    float ox, oy, w, h;
    // Same formulas as in `sample_node`, but with the final progress in place of the current one.
    if (n.travel.state == 1) {
        float p[2] = {1.0f, 1.0f};
        finals(key::TRAVEL, 2, p);
        const auto [ux, uy] = ancestors_origin(slot);
        const Travel& tr = n.travel;
        ox = tr.from.x + (tr.to.x + ux - tr.from.x) * p[0];
        oy = tr.from.y + (tr.to.y + uy - tr.from.y) * p[1];
        const float ffx = tr.from.x + tr.from.width, ffy = tr.from.y + tr.from.height;
        w = ffx + (tr.to.x + tr.to.width + ux - ffx) * p[0] - ox;
        h = ffy + (tr.to.y + tr.to.height + uy - ffy) * p[1] - oy;
    } else {
        float px = 0, py = 0;
        if (n.parent != NONE) {
            // Uses the parent's target origin, not its current one. There is no trailing term for
            // riders, as it is zero once the parent is drawn at its rest width.
            px = targets_[n.parent].child_x;
            py = targets_[n.parent].child_y;
        }
        float f[4];
        if (finals(key::FRAME, 4, f)) {
            ox = px + f[0];
            oy = py + f[1];
            w = f[2] - f[0];
            h = f[3] - f[1];
        } else {
            ox = px + n.rest.x;
            oy = py + n.rest.y;
            w = n.rest.width;
            h = n.rest.height;
        }
    }
    float o[2] = {0, 0};
    finals(key::OFFSET, 2, o);
    // The final presence decides which look's offsets apply, so a node on its way out is aimed at
    // its hidden position.
    float t = 1.0f;
    finals(key::PRESENCE, 1, &t);
    float bfx = 0, bfy = 0, bpx = 0, bpy = 0;
    if (!store.reduced_motion) {
        bfx = blend(t, n.hidden.offset_fx, n.shown.offset_fx);
        bfy = blend(t, n.hidden.offset_fy, n.shown.offset_fy);
        bpx = blend(t, n.hidden.offset_x, n.shown.offset_x);
        bpy = blend(t, n.hidden.offset_y, n.shown.offset_y);
    }
    const value::Rect r{ox + w * bfx + bpx + o[0], oy + h * bfy + bpy + o[1], w, h};
    target.rect = r;
    target.child_x = r.x;
    target.child_y = r.y;
    target.away = !(r == visual);
}

// ---- Exact poses ----

ExactRect Scene::exact_path(std::uint32_t slot, float ux, float uy) const {
    // Samples the progress curves for value and velocity instead of reading the stored lanes. `ux`
    // and `uy` are taken as fixed, so the velocities don't include movement of the ancestors.
    const Node& n = node(slot);
    float p[2] = {1.0f, 1.0f}, pv[2] = {0.0f, 0.0f};
    if (const auto h = track_of(slot, key::TRAVEL)) {
        float v[store::MAX_LANES], vel[store::MAX_LANES];
        const std::size_t count = store.lane_count[h->index];
        // If sampling fails or there are fewer than two lanes, the defaults stand: at the
        // destination, with no velocity.
        if (store.sample_track(*h, std::span(v, count), std::span(vel, count)) && count >= 2) {
            p[0] = v[0];
            p[1] = v[1];
            pv[0] = vel[0];
            pv[1] = vel[1];
        }
    }
    const Travel& tr = n.travel;
    const float tx0 = tr.to.x + ux, ty0 = tr.to.y + uy;
    const float tx1 = tr.to.x + tr.to.width + ux, ty1 = tr.to.y + tr.to.height + uy;
    const float fx1 = tr.from.x + tr.from.width, fy1 = tr.from.y + tr.from.height;
    ExactRect r;
    r.x0 = tr.from.x + (tx0 - tr.from.x) * p[0];
    r.y0 = tr.from.y + (ty0 - tr.from.y) * p[1];
    r.x1 = fx1 + (tx1 - fx1) * p[0];
    r.y1 = fy1 + (ty1 - fy1) * p[1];
    // Distance times progress speed: a 200 unit trip at 2 per second moves at 400 units per
    // second.
    r.vx0 = (tx0 - tr.from.x) * pv[0];
    r.vy0 = (ty0 - tr.from.y) * pv[1];
    r.vx1 = (tx1 - fx1) * pv[0];
    r.vy1 = (ty1 - fy1) * pv[1];
    return r;
}

// A path is already in scene space, so it ends the walk up the tree; off a path the parent's exact
// origin has to be added.
ExactRect Scene::exact_frame(std::uint32_t slot) const {
    const Node& n = node(slot);
    if (n.travel.state == 1) {
        const auto [ux, uy] = ancestors_origin(slot);
        return exact_path(slot, ux, uy);
    }
    return exact_frame_off_path(slot);
}

// Calls itself through the parent's child origin and so walks up to the root, or to the nearest
// ancestor on a path. The lanes are relative to the parent; the result is in scene space.
ExactRect Scene::exact_frame_off_path(std::uint32_t slot) const {
    const Node& n = node(slot);
    ExactRect r;
    bool from_track = false;
    if (const auto h = track_of(slot, key::FRAME)) {
        float v[store::MAX_LANES], vel[store::MAX_LANES];
        const std::size_t count = store.lane_count[h->index];
        KESTRIN_ASSERT(count >= 4, "a frame track needs 4 lanes");
        if (store.sample_track(*h, std::span(v, count), std::span(vel, count))) {
            r = {v[0], v[1], v[2], v[3], vel[0], vel[1], vel[2], vel[3]};
            from_track = true;
        }
    }
    // Without a usable track the node stands at its rest rect, though it can still gain velocity
    // from its parent below.
    if (!from_track)
        r = {n.rest.x, n.rest.y, n.rest.x + n.rest.width, n.rest.y + n.rest.height, 0, 0, 0, 0};
    if (n.parent != NONE) {
        ExactPoint o = exact_child_origin(n.parent);
        if (n.rides_trailing) {
            const ExactRect pf = exact_frame(n.parent);
            // The exact form of the trailing term in `sample_node`. The rest width is constant, so
            // only the change in the drawn width adds velocity.
            o.x += (pf.x1 - pf.x0) - nodes_[n.parent].rest.width;
            o.vx += pf.vx1 - pf.vx0;
        }
        r.x0 += o.x;
        r.x1 += o.x;
        r.y0 += o.y;
        r.y1 += o.y;
        r.vx0 += o.vx;
        r.vx1 += o.vx;
        r.vy0 += o.vy;
        r.vy1 += o.vy;
    }
    return r;
}

// Gives the point the children are placed from, with its velocity: the frame's corner plus the
// offset property plus the presence shift, matching the child origin that `sample_node` stores.
ExactPoint Scene::exact_child_origin(std::uint32_t slot) const {
    const Node& n = node(slot);
    const ExactRect f = exact_frame(slot);
    ExactPoint o{f.x0, f.y0, f.vx0, f.vy0};
    if (const auto h = track_of(slot, key::OFFSET)) {
        float v[store::MAX_LANES], vel[store::MAX_LANES];
        const std::size_t count = store.lane_count[h->index];
        if (count >= 2 && store.sample_track(*h, std::span(v, count), std::span(vel, count))) {
            o.x += v[0];
            o.y += v[1];
            o.vx += vel[0];
            o.vy += vel[1];
        }
    }
    // Under reduced motion presence moves nothing, but the offset added above still counts, as in
    // `sample_node`.
    if (store.reduced_motion)
        return o;
    float t = 1.0f, tv = 0.0f;
    if (const auto h = track_of(slot, key::PRESENCE)) {
        float v[store::MAX_LANES], vel[store::MAX_LANES];
        const std::size_t count = store.lane_count[h->index];
        if (store.sample_track(*h, std::span(v, count), std::span(vel, count))) {
            t = v[0];
            tv = vel[0];
        }
    }
    const Look& hid = n.hidden;
    const Look& sh = n.shown;
    const float w = f.x1 - f.x0, wv = f.vx1 - f.vx0;
    const float h = f.y1 - f.y0, hv = f.vy1 - f.vy0;
    const float bfx = blend(t, hid.offset_fx, sh.offset_fx), bfy = blend(t, hid.offset_fy, sh.offset_fy);
    o.x += w * bfx + blend(t, hid.offset_x, sh.offset_x);
    o.y += h * bfy + blend(t, hid.offset_y, sh.offset_y);
    // The product rule, since both width and presence may be changing. At a steady width of 100, a
    // fraction going from 0.2 to 0 with presence rising at 2 per second gives 100 * -0.2 * 2 = -40
    // units per second.
    o.vx += wv * bfx + w * ((sh.offset_fx - hid.offset_fx) * tv) + (sh.offset_x - hid.offset_x) * tv;
    o.vy += hv * bfy + h * ((sh.offset_fy - hid.offset_fy) * tv) + (sh.offset_y - hid.offset_y) * tv;
    return o;
}

// The frame alone, without the node's own offset or presence shift; `exact_child_origin` includes
// those.
ExactRect Scene::exact_world(std::uint32_t slot) const { return exact_frame(slot); }

} // namespace quarn_motion::scene

// Travel and trailing: a node carried along a straight path from where it was drawn to its
// layout place (horizontal and vertical progress are separate lanes of key 11, and the
// destination follows its ancestors' layout as it changes), and children glued to their
// parent's trailing edge while its width animates.

#include <algorithm>
#include <cmath>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/travel.hpp"

namespace quarn_motion::scene {

namespace {

using layer::Blend;
using layer::LayerKind;

// Whether the vertical progress request leaves the lanes as if the horizontal one had not
// been made, so that it can be skipped. The vertical request restarts both lanes at once
// (explicit velocities) from the values they have then, and a spring of bounce 0 or more
// samples at its own start exactly where it began (an overdamped one sums two terms there and
// can miss by a rounding). Made anyway when it could leave a mark: a completion token, a jump
// or a reduced form, a vertical request that waits or adds to it, or a spring so short or a
// velocity so large that its coefficients overflow.
bool horizontal_superseded(const layer::MotionSpec& h, const layer::MotionSpec& v, bool reduced, float m) {
    const bool restarts =
        v.blend == Blend::Restart || (v.blend == Blend::Automatic && !v.layer.is(LayerKind::Tween));
    return !reduced && h.token == 0 && h.layer.is(LayerKind::Spring) && h.layer.bounce >= 0.0f &&
           h.layer.duration >= 1e-3f && std::fabs(m) < 1e30f && restarts && !(v.delay > 0.0f);
}

} // namespace

void Scene::start_path(std::uint32_t slot, const ExactRect& c, const LayoutAnim& anim) {
    Node& n = node_mut(slot);
    const value::Rect r = n.rest;
    const auto [ax, ay] = ancestors_origin(slot);

    // The component of the edge velocities along the path, in progress per second.
    const float dx0 = (ax + r.x) - c.x0;
    const float dx1 = (ax + r.x + r.width) - c.x1;
    const float l = dx0 * dx0 + dx1 * dx1;
    const float m = l < 1e-6f ? 0.0f : (dx1 * c.vx1 + dx0 * c.vx0) / l;
    const float dy0 = (ay + r.y) - c.y0;
    const float dy1 = (ay + r.y + r.height) - c.y1;
    const float l2 = dy0 * dy0 + dy1 * dy1;
    const float nv = l2 < 1e-6f ? 0.0f : (dy1 * c.vy1 + dy0 * c.vy0) / l2;

    // A live node is among the travelers exactly while it is on a path: no search of them
    // for each of a hundred flights.
    if (n.travel.state != 1)
        travelers_.push_back(slot);
    n.travel.state = 1;
    n.travel.from = {c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0};
    n.travel.to = r;
    n.travel.ancestors_x = ax;
    n.travel.ancestors_y = ay;

    const NodeId id = n.id;
    props::set(*this, id, key::TRAVEL, lane::PROGRESS, value::Vec2{0.0f, 0.0f});
    if (const auto track = store.find(id, key::TRAVEL)) {
        const float h_target[2] = {1.0f, 0.0f}, h_vel[2] = {m, 0.0f};
        const float v_target[2] = {1.0f, 1.0f}, v_vel[2] = {m, nv};
        layer::MotionSpec hs = anim.horizontal, vs = anim.vertical;
        if (!horizontal_superseded(hs, vs, store.reduced_motion, m))
            store.animate_raw(*track, h_target, hs, std::span<const float>(h_vel));
        store.animate_raw(*track, v_target, vs, std::span<const float>(v_vel));
        adopt(slot, key::TRAVEL, {store.handle(*track), true});
    }
    if (store.find(id, key::FRAME))
        props::set(*this, id, key::FRAME, lane::LENGTH, r);
    mark_dirty(slot);
}

void Scene::end_path(std::uint32_t slot) {
    Node& n = node_mut(slot);
    n.travel.state = 0;
    const auto t = std::find(travelers_.begin(), travelers_.end(), slot);
    if (t != travelers_.end())
        travelers_.erase(t);
    if (const auto track = store.find(n.id, key::TRAVEL)) {
        store.unlink_node(n.id, *track);
        store.free_track(*track);
    }
    n.handles[key::TRAVEL].reset();
}

void Scene::land_path(NodeId id) {
    const auto s = slot(id);
    if (!s || nodes_[*s].travel.state != 1)
        return;
    const value::Rect to = nodes_[*s].travel.to;
    end_path(*s);
    props::set(*this, id, key::FRAME, lane::LENGTH, to);
    mark_dirty(*s);
}

std::optional<PathLead> Scene::path_lead(NodeId id) const {
    const auto s = slot(id);
    if (!s || nodes_[*s].travel.state != 1)
        return std::nullopt;
    const Node& n = nodes_[*s];
    const ExactRect p = exact_path(*s, n.travel.ancestors_x, n.travel.ancestors_y);

    // Where the node would be drawn without the path.
    const ExactRect f = exact_frame_off_path(*s);
    const float tol = 1.0f / (64.0f * store.pixel_scale);
    if (std::fabs((p.x1 - p.x0) - (f.x1 - f.x0)) <= tol && std::fabs((p.y1 - p.y0) - (f.y1 - f.y0)) <= tol)
        return PathLead{p.x0 - f.x0, p.y0 - f.y0, p.vx0 - f.vx0, p.vy0 - f.vy0};
    return std::nullopt;
}

void Scene::set_ride_trailing(NodeId id, bool rides) {
    const auto s = slot(id);
    if (!s || nodes_[*s].rides_trailing == rides)
        return;
    nodes_[*s].rides_trailing = rides;
    nodes_[*s].dirty = true;
}

namespace {

void make_present_plain(Scene& sc, std::uint32_t slot) {
    sc.set_phase(slot, Phase::Present);
    Node& n = sc.node_mut(slot);
    n.hidden = Look::identity(); // presence shows no effect any more
}

} // namespace

void Scene::travel_to(NodeId id, const value::Rect& rect, const LayoutAnim& anim) {
    const auto s = slot(id);
    if (!s || store.reduced_motion)
        return;
    set_presence(*s, 1.0f);
    make_present_plain(*this, *s);
    start_path(*s, {rect.x, rect.y, rect.x + rect.width, rect.y + rect.height, 0, 0, 0, 0}, anim);
    intent(id, 1, intent_value(anim.vertical));
}

void Scene::start_travel(NodeId source, NodeId destination, const LayoutAnim& anim, float dx, float dy) {
    const auto src = slot(source);
    const auto dst = slot(destination);
    if (!src || !dst)
        return;
    if (store.reduced_motion) {
        remove(source);
        const auto d = slot(destination); // removing the source may not move it, but be exact
        if (!d)
            return;
        set_presence(*d, 0.0f);
        animate_presence(*d, 1.0f, nodes_[*d].transition.springs.enter, 0.0f);
        set_phase(*d, Phase::Entering);
        return;
    }

    ExactRect from = exact_frame(*src);
    value::Corners radii = nodes_[*src].rest_corners;
    if (const auto t = store.find(source, key::RADIUS)) {
        float v[store::MAX_LANES], vel[store::MAX_LANES];
        const std::size_t count = store.lane_count[*t];
        if (count >= 4 && store.sample_track(store.handle(*t), std::span(v, count), std::span(vel, count)))
            radii = {{v[0], v[1], v[2], v[3]}};
    }
    value::SrgbColor fill = nodes_[*src].rest_fill;
    if (const auto t = store.find(source, key::FILL)) {
        float v[store::MAX_LANES], vel[store::MAX_LANES];
        const std::size_t count = store.lane_count[*t];
        if (count >= 4 && store.sample_track(store.handle(*t), std::span(v, count), std::span(vel, count)))
            fill = value::Animatable<value::SrgbColor>::read_lanes(std::span<const float>(v, count));
    }

    set_presence(*dst, 1.0f);
    make_present_plain(*this, *dst);
    from.x0 += dx;
    from.x1 += dx;
    from.y0 += dy;
    from.y1 += dy;
    start_path(*dst, from, anim);

    props::set(*this, destination, key::RADIUS, lane::RADIUS, radii);
    props::animate_by_slot(*this, *dst, key::RADIUS, lane::RADIUS, anim.horizontal,
                           nodes_[*dst].rest_corners);
    props::set(*this, destination, key::FILL, lane::COLOR, fill);
    props::animate_by_slot_lanes(*this, *dst, key::FILL, lane::COLOR, anim.vertical,
                                 props::detail::lanes_of(nodes_[*dst].rest_fill));
    intent(destination, 11, intent_value(anim.vertical));
    remove_now(*src);
}

} // namespace quarn_motion::scene

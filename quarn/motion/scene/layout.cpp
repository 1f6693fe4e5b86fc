// Layout animation: when layout gives a node a new rect, it moves there from where it is
// drawn now instead of jumping, edge by edge, along a path, or at once.

#include <cmath>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/scene.hpp"

namespace quarn_motion::scene {

LayoutAnim LayoutAnim::springs(float duration, float bounce) {
    LayoutAnim a;
    a.horizontal = props::spring_spec(spring::Spring::make(duration, bounce));
    a.vertical = a.horizontal;
    return a;
}

// A path or an edge pair makes the animation non-instant even when its specs are the default ones.
bool LayoutAnim::is_instant() const {
    return scene::is_instant(horizontal) && scene::is_instant(vertical) && !edges && !path;
}

LayoutAnim LayoutAnim::width_leads() const {
    LayoutAnim a = *this;
    if (a.horizontal.layer.is(layer::LayerKind::Spring)) {
        const spring::Spring s =
            spring::Spring::make(a.horizontal.layer.duration * 0.78f, a.horizontal.layer.bounce);
        // Takes over only the duration of the rebuilt spring: 0.5 s becomes 0.39 s, while bounce,
        // velocity and delay stay.
        a.horizontal.layer.duration = s.duration;
    }
    return a;
}

float intent_value(const layer::MotionSpec& s) {
    switch (s.layer.behaviour()) {
    case layer::LayerKind::Decay:
        // The floor keeps a rate of 0 from dividing by zero; it reports 1000 instead.
        return 1.0f / std::fmax(s.layer.rate, 0.001f);
    case layer::LayerKind::None:
        return 0.0f;
    default:
        return s.layer.duration;
    }
}

// Sets the node's rest rect and picks how the drawn rect gets there: an immediate write, a path,
// or the frame track. The four frame lanes hold left, top, right and bottom edges relative to the
// parent's child origin, not a width and height. An unknown node is ignored.
void Scene::set_frame_drawn(NodeId id, const value::Rect& rect, const LayoutAnim& anim, const Shift& shift) {
    const auto found = slot(id);
    if (!found)
        return;
    const std::uint32_t s = *found;
    const auto frame_track = [&] { return store.find(id, key::FRAME); };
    const bool on_path = nodes_[s].travel.state == 1;
    // An existing frame track rules out this shortcut, because an instant request for the same
    // rect may still have to stop a running animation.
    if (rect == nodes_[s].rest && !on_path && !frame_track())
        return;

    // Children glued to the trailing edge keep their place on it.
    if (rect.width != nodes_[s].rest.width) {
        // Keeps riders from jumping. When the parent goes from 100 to 140 wide, the child's rest x
        // grows by 40, while sampling adds the drawn minus the rest width, 100 - 140 = -40. The
        // child stays put at first and moves as the parent widens.
        const float dw = rect.width - nodes_[s].rest.width;
        for (std::uint32_t c = nodes_[s].first_child; c != NONE; c = nodes_[c].next) {
            Node& child = nodes_[c];
            if (!child.rides_trailing)
                continue;
            child.rest.x += dw;
            if (child.travel.state == 1)
                child.travel.to.x += dw;
            child.dirty = true;
            if (const auto t = store.find(child.id, key::FRAME)) {
                // Left and right edges shift alike, so the child's own width is unchanged.
                const float deltas[4] = {dw, 0.0f, dw, 0.0f};
                store.shift_lanes(*t, deltas);
            }
        }
    }

    const bool instant = anim.is_instant();
    // A track already heading for this rect is left to finish rather than cut short. Edges are
    // compared, with a tolerance of 0.001 for rounding.
    if (instant && !on_path && dedupe_targets)
        if (const auto t = frame_track(); t && store.is_active(*t)) {
            float f[4];
            if (store.final_targets(store.handle(*t), f)) {
                const float x = f[0], y = f[1], w = f[2] - f[0], h = f[3] - f[1];
                if (std::fabs(x - rect.x) <= 0.001f && std::fabs(y - rect.y) <= 0.001f &&
                    std::fabs((x + w) - (rect.x + rect.width)) <= 0.001f &&
                    std::fabs((y + h) - (rect.y + rect.height)) <= 0.001f)
                    return;
            }
        }

    if (instant) {
        const auto t = frame_track();
        if (on_path || (t && store.is_active(*t))) {
            end_path(s);
            nodes_[s].rest = rect;
            props::set(*this, id, key::FRAME, lane::LENGTH, rect);
            mark_dirty(s);
            return;
        }
    }

    // Off a path, a request for the rect the node already has leaves its track alone.
    if (rect == nodes_[s].rest && !on_path)
        return;

    intent(id, 3, intent_value(anim.horizontal));

    if (anim.path && !store.reduced_motion) {
        // The current pose is read before `rest` is overwritten, since a node without a frame
        // track is measured from `rest`. The shift is added to opposite edges alike, so it moves
        // the start without resizing it.
        ExactRect c = on_path ? exact_path(s, nodes_[s].travel.ancestors_x, nodes_[s].travel.ancestors_y)
                              : exact_frame(s);
        c.x0 += shift.dx;
        c.x1 += shift.dx;
        c.y0 += shift.dy;
        c.y1 += shift.dy;
        c.vx0 += shift.vx;
        c.vx1 += shift.vx;
        c.vy0 += shift.vy;
        c.vy1 += shift.vy;
        nodes_[s].rest = rect;
        start_path(s, c, anim);
        return;
    }

    if (on_path) {
        // Hand the path's momentum over to the frame lanes.
        const Node& n = nodes_[s];
        // Path poses are in scene space but frame lanes are relative to the parent, so the
        // parent's origin and its velocity are subtracted below. This has to be read before
        // `end_path`.
        const ExactRect p = exact_path(s, n.travel.ancestors_x, n.travel.ancestors_y);
        ExactPoint o;
        if (n.parent != NONE) {
            o = exact_child_origin(n.parent);
            if (n.rides_trailing) {
                const ExactRect pf = exact_frame(n.parent);
                // Takes out the trailing term that sampling adds for riders; otherwise it would
                // count twice.
                o.x += (pf.x1 - pf.x0) - nodes_[n.parent].rest.width;
                o.vx += pf.vx1 - pf.vx0;
            }
        }
        // The caller's shift moves the start past the path: what it knows of the node's
        // place and movement that the path doesn't.
        const value::Rect rel{p.x0 - o.x + shift.dx, p.y0 - o.y + shift.dy, p.x1 - p.x0, p.y1 - p.y0};
        const float vel[4] = {p.vx0 - o.vx + shift.vx, p.vy0 - o.vy + shift.vy, p.vx1 - o.vx + shift.vx,
                              p.vy1 - o.vy + shift.vy};
        end_path(s);
        const auto lanes = props::detail::lanes_of(rel);
        props::jump_lanes(*this, s, key::FRAME, lane::LENGTH, lanes);
        if (const auto t = frame_track()) {
            // This spring's target is the position it starts from, so it contributes only the
            // path's velocity, for the animations below to take over.
            layer::MotionSpec momentum = props::spring_spec(spring::Spring::make(0.5f, 0.0f));
            store.animate_raw(*t, lanes, momentum, std::span<const float>(vel));
        }
    } else if (!frame_track()) {
        // Creates the track at the old rest rect, so it must come before `rest` is replaced.
        props::jump_lanes(*this, s, key::FRAME, lane::LENGTH, props::detail::lanes_of(nodes_[s].rest));
    }

    nodes_[s].rest = rect;
    const auto t = frame_track();
    if (!t)
        return; // cannot happen: the track was created above
    // The targets before this change. The calls below pass them for edges whose turn hasn't come,
    // so that a spec is handed a new target only for the edges it is meant to move.
    const auto c = store.final_target4(*t);
    const float tx0 = rect.x, ty0 = rect.y, tx1 = rect.x + rect.width, ty1 = rect.y + rect.height;
    auto go = [&](float x0, float y0, float x1, float y1, const layer::MotionSpec& spec) {
        const float target[4] = {x0, y0, x1, y1};
        layer::MotionSpec m = spec;
        store.animate_raw(*t, target, m);
    };
    if (!anim.edges) {
        go(tx0, c[1], tx1, c[3], anim.horizontal);
        go(tx0, ty0, tx1, ty1, anim.vertical);
    } else {
        const layer::MotionSpec& leading = anim.edges->first;
        const layer::MotionSpec& trailing = anim.edges->second;
        // Compares doubled centres: going from 0..100 to 50..150 gives 200 > 100, so the right
        // edge leads and the left one trails. Growing only to the right counts as rightward too;
        // equal centres take the other branch.
        const bool rightward = tx0 + tx1 > c[0] + c[2];
        go(tx0, c[1], c[2], c[3], rightward ? trailing : leading);
        go(tx0, c[1], tx1, c[3], rightward ? leading : trailing);
        const bool downward = ty0 + ty1 > c[1] + c[3];
        go(tx0, ty0, tx1, c[3], downward ? trailing : leading);
        go(tx0, ty0, tx1, ty1, downward ? leading : trailing);
    }
    adopt(s, key::FRAME, {store.handle(*t), true});
}

} // namespace quarn_motion::scene

// Presence: how nodes enter and leave the scene. The presence of a node is one lane (key 10):
// at 0 the node shows its hidden look, at 1 its shown look, and sampling blends the two.
// Every phase change raises the node's generation, so only the exit that is current can
// remove the node.

#include <algorithm>
#include <cmath>
#include <string>

#include "base/check.hpp"
#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/scene.hpp"

namespace quarn_motion::scene {

// An exit fades to opacity 0 whatever its half says, while an entrance may start partly visible.
// Without `deep_scale` a scale of 0.7 is raised to 0.9; with it, 0.7 stands. Blur is kept at up to
// 4, and just for a look that doesn't move: one nonzero offset turns it off.
Look Look::hidden_from(const transition::Half& half, bool leaving) {
    Look l;
    l.opacity = leaving ? 0.0f : std::clamp(half.opacity, 0.0f, 1.0f);
    l.scale = half.deep_scale ? std::clamp(half.scale, 0.5f, 1.1f) : std::clamp(half.scale, 0.9f, 1.1f);
    l.offset_x = half.offset_x;
    l.offset_y = half.offset_y;
    l.offset_fx = half.offset_fx;
    l.offset_fy = half.offset_fy;
    const bool still = half.offset_x == 0 && half.offset_y == 0 && half.offset_fx == 0 && half.offset_fy == 0;
    l.blur = still ? std::clamp(half.blur, 0.0f, 4.0f) : 0.0f;
    l.clip = half.clip_edge != transition::NO_CLIP ? 1.0f : 0.0f;
    return l;
}

// `store` reports the track and whether anything changed, and `adopt` must see that result so the
// node's handle follows the track. Both presence writers go through it.
void Scene::set_presence(std::uint32_t slot, float v) {
    adopt(slot, key::PRESENCE, store.set_value<float>(node(slot).id, key::PRESENCE, lane::PRESENCE, v));
}

void Scene::animate_presence(std::uint32_t slot, float v, const spring::Spring& s, float delay) {
    adopt(slot, key::PRESENCE,
          store.animate_value<float>(node(slot).id, key::PRESENCE, lane::PRESENCE, v,
                                     props::spring_spec(s, delay)));
}

// A reused slot still holds its previous node, so the caller must reset both the node and its
// `RestTarget`. `nodes_` and `targets_` grow together because one slot number indexes both.
std::uint32_t Scene::allocate_slot() {
    if (!free_slots_.empty()) {
        const std::uint32_t s = free_slots_.back();
        free_slots_.pop_back();
        return s;
    }
    nodes_.emplace_back();
    targets_.emplace_back();
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

// For an id already in the scene this updates the transition and perhaps the frame; the parent,
// corners, fill, opacity and delay of the spec are ignored. A leaving node is brought back first,
// at once or by animation. A new node is linked last among its siblings.
void Scene::insert_delayed(NodeId id, const NodeSpec& spec, bool animate, float delay) {
    if (const auto existing = slot(id)) {
        const std::uint32_t s = *existing;
        Node& n = nodes_[s];
        n.transition = spec.transition;
        if (n.phase == Phase::Leaving && !animate) {
            enter_instantly(s);
            set_frame_drawn(id, spec.rect, LayoutAnim::instant(), {});
            return;
        }
        if (n.phase == Phase::Leaving)
            restart_entrance(s);
        if (spec.rect == nodes_[s].rest || nodes_[s].travel.state == 1)
            return;
        set_frame_drawn(id, spec.rect, LayoutAnim::springs(0.4f, 0.0f), {});
        return;
    }

    // The parent is held as a slot number, and references to nodes are taken again after
    // `allocate_slot`, which may grow `nodes_`. Parents must be inserted before their children.
    std::uint32_t parent = NONE;
    if (spec.parent) {
        const auto p = slot(*spec.parent);
        if (!p) {
            const std::string msg = "insert NodeId(" + std::to_string(id) + "): parent NodeId(" +
                                    std::to_string(*spec.parent) + ") isn't in the scene";
            KESTRIN_FAIL(msg.c_str());
        }
        parent = *p;
    }

    // A child doesn't play its own entrance under a parent that is leaving or less than half
    // entered. With the parent at 0.3 the child starts as Present; at 0.6 it enters by itself.
    // Just the direct parent is consulted.
    bool may_animate = true;
    if (parent != NONE) {
        const Node& p = nodes_[parent];
        if (p.phase == Phase::Leaving)
            may_animate = false;
        else if (p.phase == Phase::Entering)
            may_animate = exact_presence(parent) >= 0.5f;
    }
    may_animate = may_animate && animate;

    const std::uint32_t s = allocate_slot();
    Node& n = nodes_[s];
    n = Node{};
    n.phase = may_animate ? Phase::Entering : Phase::Present;
    const transition::Half& enter = spec.transition.enter;
    n.clip_radius = enter.clip_radius;
    n.clip_edge = enter.clip_edge;
    n.id = id;
    n.rest = spec.rect;
    n.rest_corners = spec.corners;
    n.rest_fill = spec.fill;
    n.rest_opacity = spec.opacity;
    n.hidden = Look::hidden_from(enter, false);
    n.shown = Look::identity();
    n.anchor_x = enter.anchor_x;
    n.anchor_y = enter.anchor_y;
    n.transition = spec.transition;
    n.parent = parent;
    n.live = true;
    n.dirty = true;
    targets_[s] = RestTarget{};

    // Appending at the tail keeps siblings, or roots, in insertion order. When the list was empty,
    // the new slot becomes both its first and its last entry.
    if (parent != NONE) {
        Node& p = nodes_[parent];
        n.prev = p.last_child;
        if (p.last_child != NONE)
            nodes_[p.last_child].next = s;
        else
            p.first_child = s;
        p.last_child = s;
    } else {
        n.prev = last_root_;
        if (last_root_ != NONE)
            nodes_[last_root_].next = s;
        else
            first_root_ = s;
        last_root_ = s;
    }
    node_map_.set(id, s);
    forget_recent(id);
    ++presence_revision_;
    order_dirty_ = true;

    // `n.id` has to be set by now, since the presence writers read it from the slot. The lane is
    // put at 0 before it is sent to 1, and a negative or non-finite delay counts as 0.
    if (may_animate) {
        set_presence(s, 0.0f);
        animate_presence(s, 1.0f, n.transition.springs.enter,
                         std::isfinite(delay) ? std::fmax(delay, 0.0f) : 0.0f);
        intent(id, props::aspect_bits(key::PRESENCE), n.transition.springs.enter.duration);
    } else if (store.find(id, key::PRESENCE)) {
        set_presence(s, 1.0f);
    }
}

// Raising the generation makes an exit under way stale. The hidden look, clip and anchor are taken
// from the entrance again because `remove` may have replaced them with those of the exit.
void Scene::enter_instantly(std::uint32_t slot) {
    Node& n = node_mut(slot);
    ++n.generation;
    set_phase(slot, Phase::Present);
    const transition::Half& enter = n.transition.enter;
    n.hidden = Look::hidden_from(enter, false);
    n.clip_radius = enter.clip_radius;
    n.clip_edge = enter.clip_edge;
    n.anchor_x = enter.anchor_x;
    n.anchor_y = enter.anchor_y;
    n.shown = Look::identity();
    set_presence(slot, 1.0f);
}

void Scene::restart_entrance(std::uint32_t slot) {
    // The blend position is read before the looks change, as the rebase below depends on it.
    const float t = exact_presence(slot);
    Node& n = node_mut(slot);
    ++n.generation;
    set_phase(slot, Phase::Entering);
    if (t <= 0.001f) {
        n.hidden = Look::hidden_from(n.transition.enter, false);
    } else {
        // Rebase the hidden look so what shows at t stays put when the shown look becomes
        // the identity.
        const auto hid = n.hidden.values();
        const auto sh = n.shown.values();
        const auto id = Look::identity().values();
        // Solves hidden * (1 - t) + identity * t = current for hidden. For a lane with identity 1,
        // hidden 0, shown 0.8 and t 0.5, the current value is 0.4 and the new hidden value (0.4 -
        // 0.5) / 0.5 = -0.2, so it may leave the usual range. The floor of 0.001 keeps the
        // division finite when t reaches 1.
        std::array<float, 8> out;
        for (std::size_t i = 0; i < 8; ++i)
            out[i] = (hid[i] * (1.0f - t) + sh[i] * t - id[i] * t) / std::fmax(1.0f - t, 0.001f);
        n.hidden = Look::from_values(out);
    }
    n.shown = Look::identity();
    n.dirty = true;
    // No jump to 0 first: the lane turns round from where it is.
    animate_presence(slot, 1.0f, n.transition.springs.enter, 0.0f);
    intent(n.id, props::aspect_bits(key::PRESENCE), n.transition.springs.enter.duration);
}

void Scene::reenter(NodeId id) {
    const auto s = slot(id);
    if (!s || nodes_[*s].phase != Phase::Present)
        return;
    // The jump must come first, so that `restart_entrance` reads t as 0 and takes the plain
    // entrance look instead of rebasing from a fully shown node.
    set_presence(*s, 0.0f);
    restart_entrance(*s);
}

void Scene::enter_now(NodeId id) {
    const auto s = slot(id);
    if (s && nodes_[*s].phase == Phase::Entering)
        enter_instantly(*s);
}

// Completes an entrance whose lane hasn't left 0 yet; one already past 0.001 goes on playing.
void Scene::land_waiting(NodeId id) {
    const auto s = slot(id);
    if (!s || nodes_[*s].phase != Phase::Entering)
        return;
    const auto track = store.find(id, key::PRESENCE);
    if (!track)
        return;
    float v[store::MAX_LANES], vel[store::MAX_LANES];
    if (store.sample_track(store.handle(*track), v, vel) && v[0] < 0.001f)
        enter_instantly(*s);
}

// Starts the exit from whatever shows now, so a node removed in mid-entrance doesn't jump. A
// repeated call while leaving changes nothing.
void Scene::remove(NodeId id) {
    const auto found = slot(id);
    if (!found)
        return;
    const std::uint32_t s = *found;
    if (nodes_[s].phase == Phase::Leaving)
        return;
    const bool has_track = store.find(id, key::PRESENCE).has_value();
    const float t = exact_presence(s);
    bool visible_at_start = false;
    {
        const Node& n = nodes_[s];
        if (t < 0.001f) {
            // At t near 0 the hidden look decides. With a hidden opacity of 0 the node goes at
            // once, without an exit; with 0.3 it was visible and plays one.
            if ((1.0f - t) * n.hidden.opacity + t * n.shown.opacity < 0.001953125f) {
                remove_now(s); // never seen: nothing to play
                return;
            }
            visible_at_start = true;
        }
    }
    Node& n = nodes_[s];
    ++n.generation;
    set_phase(s, Phase::Leaving);
    n.leaving_generation = n.generation;

    const Look x = Look::hidden_from(n.transition.exit, true);
    const auto hid = n.hidden.values();
    const auto sh = n.shown.values();
    std::array<float, 8> current;
    for (std::size_t i = 0; i < 8; ++i)
        current[i] = (1.0f - t) * hid[i] + t * sh[i];
    if (t >= 0.999f) {
        n.hidden = x;
        n.shown = Look::identity();
    } else if (visible_at_start) {
        // Near t = 0 the lane has no way left to travel down, so the current look becomes the
        // shown one and the lane is moved to 1 below.
        n.shown = Look::from_values(current);
        n.hidden = x;
    } else {
        // Keep the blend at t: the lane continues downward from where it is.
        const auto xv = x.values();
        // Solves exit * (1 - t) + shown * t = current for shown. With current 5, exit -20 and t
        // 0.5, shown is -20 + 25 / 0.5 = 30, and the blend still gives 5.
        std::array<float, 8> shown;
        for (std::size_t i = 0; i < 8; ++i)
            shown[i] = xv[i] + (current[i] - xv[i]) / std::fmax(t, 0.001f);
        n.hidden = x;
        n.shown = Look::from_values(shown);
    }
    const transition::Half& exit = n.transition.exit;
    // Anchor and clip change just when the exit uses them. Otherwise those of the entrance stay,
    // which an unfinished entrance still needs.
    if (exit.scale != 1.0f) {
        n.anchor_x = exit.anchor_x;
        n.anchor_y = exit.anchor_y;
    }
    if (exit.clip_edge != transition::NO_CLIP) {
        n.clip_radius = exit.clip_radius;
        n.clip_edge = exit.clip_edge;
    }
    n.dirty = true;
    // Done after the looks are replaced, as they were worked out from the old t. A node without a
    // track gets one at 1 here, giving the exit a value to fall from.
    if (visible_at_start || !has_track)
        set_presence(s, 1.0f);
    animate_presence(s, 0.0f, nodes_[s].transition.springs.exit, 0.0f);
    intent(id, props::aspect_bits(key::PRESENCE), nodes_[s].transition.springs.exit.duration);
}

// Takes effect at the next phase change; an entrance already playing keeps its looks and spring. A
// leaving node is skipped.
void Scene::set_transition(NodeId id, const transition::Transition& t) {
    const auto s = slot(id);
    if (s && nodes_[*s].phase != Phase::Leaving)
        nodes_[*s].transition = t;
}

} // namespace quarn_motion::scene

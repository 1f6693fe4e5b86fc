/*
 * Keeps a tree of nodes in a slot table and turns each clock step into lists of sampled poses,
 * removed ids and store events. A frame ticks the store, moves nodes between phases from its
 * events and changed tracks, lands finished paths, samples, and only then removes nodes whose exit
 * is over. Between frames, present() samples what later calls made dirty without ticking again.
 * Nodes refer to each other by slot index, so unlinking one must also mark the cached order stale.
 */
#include "quarn/motion/scene/scene.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "quarn/motion/scene/props.hpp"

namespace quarn_motion::scene {

namespace {

// Rounds to the nearest multiple of 1/s, so s must not be zero.
float snap_coord(float v, float s) { return std::round(v * s) / s; }

} // namespace

// Rounds the four edges to 1/64 of a device pixel and derives the size from them, so rects sharing
// an edge still share it afterwards. At scale 1, x 0.01 and width 0.01 put both edges at 1/64,
// which gives width 0.
value::Rect Scene::snap(const value::Rect& r, float pixel_scale) {
    const float s = 64.0f * pixel_scale;
    const float x = snap_coord(r.x, s);
    const float y = snap_coord(r.y, s);
    return {x, y, snap_coord(r.x + r.width, s) - x, snap_coord(r.y + r.height, s) - y};
}

void Scene::set_phase(std::uint32_t slot, Phase p) {
    Node& n = node_mut(slot);
    // Entering and Present both count as not leaving, so a move between them keeps the revision.
    if ((n.phase == Phase::Leaving) != (p == Phase::Leaving))
        ++presence_revision_;
    n.phase = p;
}

// slot() asks these entries before the map, so one left behind after a removal would hand out a
// freed slot.
void Scene::forget_recent(NodeId id) {
    for (Recent& r : recent_)
        if (r.id == id)
            r.slot = NONE;
}

bool Scene::track_active(std::uint32_t slot, PropKey k) const {
    const auto h = track_of(slot, k);
    return h && store.is_active(h->index);
}

float Scene::exact_presence(std::uint32_t slot) const {
    // Looks the track up in the store by id, independent of the handle cached in the node.
    const auto track = store.find(node(slot).id, key::PRESENCE);
    if (!track)
        return 1.0f;
    float v[store::MAX_LANES], vel[store::MAX_LANES];
    if (!store.sample_track(store.handle(*track), v, vel))
        return 1.0f;
    return v[0];
}

// Sums the rest positions above the node, not its own: a parent at x 10 inside a root at x 100
// gives 110, and a root itself gives 0.
std::pair<float, float> Scene::ancestors_origin(std::uint32_t slot) const {
    float x = 0, y = 0;
    for (std::uint32_t p = node(slot).parent; p != NONE; p = nodes_[p].parent) {
        x += nodes_[p].rest.x;
        y += nodes_[p].rest.y;
    }
    return {x, y};
}

// ---- Clock and settings ----

void Scene::set_time(double t) { store.advance_time(t); }

void Scene::set_pixel_scale(float s) {
    // Scales below 1 are raised to 1 before the comparison, so going from 1 to 0.5 changes
    // nothing.
    const float v = std::fmax(s, 1.0f);
    if (v == store.pixel_scale)
        return;
    store.pixel_scale = v;
    for (Node& n : nodes_)
        if (n.live)
            n.dirty = true;
}

void Scene::set_reduced_motion(bool on) {
    store.reduced_motion = on;
    for (Node& n : nodes_)
        if (n.live)
            n.dirty = true;
}

// ---- The frame ----

void Scene::rebuild_order() {
    if (!order_dirty_)
        return;
    order_.clear();
    for (std::uint32_t s = first_root_; s != NONE; s = nodes_[s].next)
        order_.push_back(s);
    // Breadth first: the list grows while it is walked, so the size is read again on each pass and
    // an index survives reallocation. Parents come before their children; roots A and B with A's
    // child C give A, B, C.
    for (std::size_t i = 0; i < order_.size(); ++i)
        for (std::uint32_t c = nodes_[order_[i]].first_child; c != NONE; c = nodes_[c].next)
            order_.push_back(c);
    order_dirty_ = false;
}

FrameOutput Scene::frame() {
    store.tick();

    // Drops only the ids the previous frame reported. With 3 reported and 2 more removed since,
    // the first 3 go and the 2 wait for this frame's output.
    removed_ids_.erase(removed_ids_.begin(),
                       removed_ids_.begin() +
                           static_cast<std::ptrdiff_t>(std::min(removed_reported_, removed_ids_.size())));

    // Finished presence motions: an entrance makes the node present, the current exit
    // removes it.
    removals_.clear();
    for (const store::StoreEvent& e : store.events) {
        if (e.kind != store::EventKind::Settled || e.prop != key::PRESENCE)
            continue;
        const auto s = slot(e.node);
        if (!s)
            continue;
        Node& n = nodes_[*s];
        // The generation check keeps an outdated exit from removing the node. Slots are only
        // collected here, because removal has to wait until after sampling.
        if (n.phase == Phase::Entering)
            set_phase(*s, Phase::Present);
        else if (n.phase == Phase::Leaving && n.leaving_generation == n.generation)
            removals_.push_back(*s);
    }

    // An exit whose opacity has fallen below one step of 8-bit colour is over.
    for (const TrackHandle h : store.changed) {
        if (!store.is_valid(h))
            continue;
        const store::TrackRecord& tr = store.tracks[h.index];
        if (tr.prop != key::PRESENCE)
            continue;
        const auto s = slot(tr.node);
        if (!s)
            continue;
        const Node& n = nodes_[*s];
        if (n.phase != Phase::Leaving || n.leaving_generation != n.generation)
            continue;
        // The settled event may already have queued this slot.
        if (std::find(removals_.begin(), removals_.end(), *s) != removals_.end())
            continue;
        if (store.lane_count[h.index] == 0)
            continue;
        // Presence blends hidden to shown: with hidden 0, shown 0.5 and t 0.007 the opacity is
        // 0.0035, which ends the exit before its track settles.
        const float t = store.value[store.first_lane[h.index]];
        if (n.hidden.opacity + t * (n.shown.opacity - n.hidden.opacity) < 0.003921569f)
            removals_.push_back(*s);
    }

    // Must run before the path loop, whose track_active reads these handles. Keys from BUILT_IN
    // upward dirty the node but have no place in its handle array.
    for (const TrackHandle h : store.changed) {
        if (!store.is_valid(h))
            continue;
        const store::TrackRecord& tr = store.tracks[h.index];
        const auto s = slot(tr.node);
        if (!s)
            continue;
        Node& n = nodes_[*s];
        n.dirty = true;
        if (tr.prop < key::BUILT_IN)
            n.handles[tr.prop] = h;
    }

    // Paths land once nothing along their chain moves any more.
    static constexpr PropKey chain[] = {key::FRAME, key::TRAVEL,  key::OFFSET, key::PRESENCE,
                                        key::SCALE, key::OPACITY, key::BLUR};
    for (std::size_t i = 0; i < travelers_.size();) {
        const std::uint32_t s = travelers_[i];
        // A node whose own travel has arrived stays on its path while an ancestor still moves in
        // one of the chain's keys. Until then the ancestors' origin is refreshed each frame.
        bool moving = track_active(s, key::TRAVEL);
        for (std::uint32_t p = nodes_[s].parent; !moving && p != NONE; p = nodes_[p].parent)
            for (const PropKey k : chain)
                if (track_active(p, k)) {
                    moving = true;
                    break;
                }
        if (moving) {
            const auto [ux, uy] = ancestors_origin(s);
            nodes_[s].travel.ancestors_x = ux;
            nodes_[s].travel.ancestors_y = uy;
            ++i;
            continue;
        }
        // Copied before end_path, so the frame set below does not depend on what that leaves in
        // the travel record.
        const value::Rect to = nodes_[s].travel.to;
        end_path(s); // removes s from the travelers: the next one moved into place i
        props::set(*this, nodes_[s].id, key::FRAME, lane::LENGTH, to);
    }

    rebuild_order();
    poses_.clear();
    // Poses sampled by present() after the last traced frame go first, so the trace receives them
    // in sampling order.
    poses_.insert(poses_.end(), saved_poses_.begin(), saved_poses_.end());
    saved_poses_.clear();
    sample_dirty();

    // A parent's removal takes its children along, so a queued slot may already be dead here.
    for (const std::uint32_t s : removals_)
        if (nodes_[s].live)
            remove_now(s);
    // Covers the removals just made too, so the next frame drops what this one reports.
    removed_reported_ = removed_ids_.size();

    bool animating = false;
    if (store.clocks.size() <= 1) {
        animating = !store.active.empty();
    } else {
        // Tracks on a clock with scale 0 stand still and ask for no further frames. Clock 0 counts
        // as running whatever its scale.
        for (const std::uint32_t t : store.active) {
            const std::uint32_t c = store.clock_of[t];
            if (c == 0 || store.clocks[c].scale != 0.0f) {
                animating = true;
                break;
            }
        }
    }

    if (trace) {
        trace->frame(poses_, removed_ids_, store.events, intents_, store.time);
        intents_.clear();
    }
    return {poses_, removed_ids_, store.events, animating};
}

void Scene::present() {
    rebuild_order();
    // Earlier poses have already gone to the trace, so only those from here on are saved for the
    // next frame.
    const std::size_t before = poses_.size();
    sample_dirty();
    if (trace)
        saved_poses_.insert(saved_poses_.end(), poses_.begin() + static_cast<std::ptrdiff_t>(before),
                            poses_.end());
}

// ---- Reads ----

PhaseInfo Scene::phase(NodeId id) const {
    // An unknown id yields the default PhaseInfo, whose tag 3 is Absent.
    const auto s = slot(id);
    if (!s)
        return {};
    const Node& n = nodes_[*s];
    return {static_cast<std::uint32_t>(n.phase), n.phase == Phase::Leaving ? n.leaving_generation : 0};
}

std::optional<value::Rect> Scene::world(NodeId id) const {
    const auto s = slot(id);
    if (!s)
        return std::nullopt;
    return snap(nodes_[*s].world, store.pixel_scale);
}

std::optional<value::Rect> Scene::rest(NodeId id) const {
    const auto s = slot(id);
    // targets_ is indexed by node slot, so it needs an entry for each slot that slot() can return.
    if (!s || !targets_[*s].away)
        return std::nullopt;
    return snap(targets_[*s].rect, store.pixel_scale);
}

std::optional<Pose> Scene::presented(NodeId id) const {
    const auto s = slot(id);
    if (!s)
        return std::nullopt;
    return nodes_[*s].presented;
}

std::optional<LaneSample> Scene::sample(TrackHandle h) const {
    LaneSample out;
    if (!store.is_valid(h))
        return std::nullopt;
    // Only the track's own lanes are filled; the remaining values and velocities stay 0.
    const std::size_t n = store.lane_count[h.index];
    if (!store.sample_track(h, std::span(out.values).first(n), std::span(out.velocities).first(n)))
        return std::nullopt;
    return out;
}

// Compares presented edges with exact ones and keeps the largest gap. A presented right edge at
// 59.9 against an exact 60 is 0.1 points, or 0.2 device pixels at scale 2.
SamplingError Scene::sampling_error() const {
    SamplingError out;
    for (const std::uint32_t s : order_) {
        const Node& n = nodes_[s];
        if (!n.live || !n.presented)
            continue;
        const ExactRect f = exact_frame(s);
        const ExactPoint o = exact_child_origin(s);
        const value::Rect& r = n.presented->rect;
        const float edges[4][2] = {{r.x, o.x},
                                   {r.y, o.y},
                                   {r.x + r.width, o.x + (f.x1 - f.x0)},
                                   {r.y + r.height, o.y + (f.y1 - f.y0)}};
        for (const auto& e : edges)
            out.error = std::fmax(out.error, std::fabs(e[0] - e[1]));
        out.edges += 4;
    }
    out.error *= store.pixel_scale;
    return out;
}

// ---- Removal ----

void Scene::remove_now(std::uint32_t slot) {
    // Children go first, so their ids precede the parent's in the removed list. The next sibling
    // is read beforehand because removal clears the child's links.
    Node& n = node_mut(slot);
    for (std::uint32_t c = n.first_child; c != NONE;) {
        const std::uint32_t next = nodes_[c].next;
        remove_now(c);
        c = next;
    }
    // Without a previous sibling the node was first, so the parent's first_child or the scene's
    // first root must move on; the end of the list is handled the same way.
    if (n.prev != NONE)
        nodes_[n.prev].next = n.next;
    else if (n.parent != NONE)
        nodes_[n.parent].first_child = n.next;
    else
        first_root_ = n.next;
    if (n.next != NONE)
        nodes_[n.next].prev = n.prev;
    else if (n.parent != NONE)
        nodes_[n.parent].last_child = n.prev;
    else
        last_root_ = n.prev;

    if (n.travel.state == 1) // only a node on a path is among the travelers
        if (const auto t = std::find(travelers_.begin(), travelers_.end(), slot); t != travelers_.end())
            travelers_.erase(t);
    store.remove_node(n.id);
    node_map_.erase(n.id);
    forget_recent(n.id);
    ++presence_revision_;
    class_records_.erase(n.id);

    n.presented.reset();
    // The slot may be reused once it is on the free list, so its links are cut and it is marked
    // dead first.
    n.live = false;
    n.dirty = false;
    n.parent = n.first_child = n.last_child = n.next = n.prev = NONE;
    free_slots_.push_back(slot);
    removed_ids_.push_back(n.id);
    order_dirty_ = true;
}

// Removes at once without an exit motion; the next frame reports the id. An unknown id is ignored.
void Scene::unmount(NodeId id) {
    if (const auto s = slot(id))
        remove_now(*s);
}

// ---- Trace ----

void Scene::trace_name(NodeId id, std::optional<std::string_view> name) {
    if (!trace)
        return;
    // The trace writes a name only along with a pose, so a changed name dirties the node to get
    // one sampled.
    if (trace->set_name(id, name))
        if (const auto s = slot(id))
            nodes_[*s].dirty = true;
}

void Scene::trace_namespace(NodeId id, std::optional<std::pair<std::string, std::string>> ns) {
    if (!trace)
        return;
    if (trace->set_namespace(id, std::move(ns)))
        if (const auto s = slot(id))
            nodes_[*s].dirty = true;
}

void Scene::intent(NodeId id, std::int32_t aspects, float value) {
    // Only a traced frame empties this list, so without a trace nothing may be added.
    if (trace)
        intents_.push_back({id, aspects, value});
}

} // namespace quarn_motion::scene

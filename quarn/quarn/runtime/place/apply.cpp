#include "quarn/quarn/runtime/place/apply.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "base/check.hpp"
#include "quarn/geometry/geometry.hpp"
#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/cx/playground_keys.hpp"
#include "quarn/quarn/runtime/flights/matched_flights.hpp"
#include "quarn/quarn/runtime/place/clean_spans.hpp"
#include "quarn/quarn/runtime/place/paint_order.hpp"
#include "quarn/quarn/runtime/place/targets.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"

namespace quarn::runtime::place {

namespace {

using quarn_motion::scene::Phase;
using quarn_motion::scene::Scene;

bool leaving(const Scene& scene, std::uint64_t id) {
    return scene.phase(id).tag == static_cast<std::uint32_t>(Phase::Leaving);
}

quarn_motion::value::Rect relative_rect(const Node& n) {
    if (!n.layout_cache)
        return {};
    const layout::Layout& l = *n.layout_cache;
    return {l.x, l.y, l.size.width, l.size.height};
}

// Finds a node's record in the previous build. The nodes nearly always come in the previous
// order, so a cursor answers most lookups; an index by id is made only when it misses.
class PreviousFinder {
  public:
    explicit PreviousFinder(const std::vector<Node>& previous) : previous_(previous) {}
    const Node* find(std::uint64_t id) {
        if (cursor_ < previous_.size() && previous_[cursor_].stamp == id)
            return &previous_[cursor_++];
        if (!index_) {
            index_.emplace();
            index_->reserve(previous_.size());
            for (std::size_t i = 0; i < previous_.size(); ++i)
                index_->emplace(previous_[i].stamp, i);
        }
        const auto it = index_->find(id);
        if (it == index_->end())
            return nullptr;
        cursor_ = it->second + 1;
        return &previous_[it->second];
    }
    // The next lookup most likely asks for the node at `at` (the one after a skipped range).
    void resume(std::size_t at) { cursor_ = at; }

  private:
    const std::vector<Node>& previous_;
    std::size_t cursor_ = 0;
    std::optional<IdMap<std::size_t>> index_;
};

// Walks the clean spans beside a forward walk over the built nodes.
class CleanSkip {
  public:
    explicit CleanSkip(std::span<const memo_reuse::CleanSpan> spans) : spans_(spans) {}
    bool skips(std::size_t i) {
        while (at_ < spans_.size() && spans_[at_].start + spans_[at_].length <= i)
            ++at_;
        return at_ < spans_.size() && spans_[at_].start <= i;
    }
    std::size_t end() const { return static_cast<std::size_t>(spans_[at_].start + spans_[at_].length); }
    std::size_t old_end() const {
        return static_cast<std::size_t>(spans_[at_].old_start + spans_[at_].length);
    }

  private:
    std::span<const memo_reuse::CleanSpan> spans_;
    std::size_t at_ = 0;
};

// Whether a previous node is built again outside the clean spans: only there can a change to it
// be one nobody saw.
bool still_built(const RuntimeCore& rt, std::uint64_t id) {
    const auto at = rt.id_index.find(id);
    return at != rt.id_index.end() && !memo_reuse::is_in_clean_spans(rt.last_apply.clean_spans, at->second);
}

// A travelling node laid out somewhere new springs on from where it is seen. The scene starts
// that spring from its path; the launch record adds what it knows beyond the path (the node's
// own movement) and from now on measures the travel from there. Nothing for a node that
// doesn't travel, or jumps.
quarn_motion::scene::Shift restart_travel(RuntimeCore& rt, std::uint64_t id, bool jumps) {
    if (jumps || !rt.flights.travels.flying(id))
        return {};
    const flights::Launch* record = rt.flights.travels.record(id);
    const bool seen = record && record->has_last;
    const flights::Travel t = flights::travel_of(rt.scene, id);
    const quarn_motion::scene::PathLead path = flights::drawn_lead(rt.scene, id);
    const flights::Motion m = rt.flights.travels.restart(id, t);
    if (!seen)
        return {};
    return {m.offset[0] - path.dx, m.offset[1] - path.dy, m.velocity[0] - path.dvx, m.velocity[1] - path.dvy};
}

// Presence, frame and property targets of every built node outside the clean spans, in tree
// order (parents are in the scene before their children).
void place_built(RuntimeCore& rt, std::vector<Node>& nodes, const std::vector<Node>& previous, bool instant,
                 const std::vector<std::uint8_t>& unseen) {
    Scene& scene = rt.scene;
    PreviousFinder last(previous);
    std::uint64_t& ops = rt.last_apply.scene_ops;
    ops = 0;
    CleanSkip clean(rt.last_apply.clean_spans);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (clean.skips(i)) {
            i = clean.end() - 1;
            last.resume(clean.old_end());
            continue;
        }
        Node& n = nodes[i];
        const std::uint64_t id = n.stamp;
        const bool in_scene = scene.contains(id);
        const quarn_motion::value::Rect rect = relative_rect(n);
        // What nobody can see changes at once: it is simply so when it scrolls into view.
        const bool hidden = i < unseen.size() && unseen[i];
        TargetInputs in;
        in.instant = instant || hidden;
        in.in_scene = in_scene;
        in.quiet = n.flags.quiet_mount != 0;
        in.leaving = in_scene && leaving(scene, id);
        if (in_scene)
            in.previous = last.find(id);
        if (!in_scene || leaving(scene, id)) {
            quarn_motion::scene::NodeSpec spec;
            if (n.parent)
                spec.parent = nodes[*n.parent].stamp;
            spec.rect = rect;
            // A returning node goes on from where its frame was heading.
            if (in_scene)
                if (const auto to = quarn_motion::store::typed::target_rect(scene.store, id,
                                                                            quarn_motion::scene::key::FRAME))
                    spec.rect = *to;
            for (std::size_t k = 0; k < 4; ++k)
                spec.corners.r[k] = n.paint.radii[k];
            spec.opacity = n.paint.opacity;
            spec.transition =
                n.settings && n.settings->transition ? *n.settings->transition : default_transition();
            const bool animate = !instant && !n.flags.quiet_mount && !hidden;
            scene.insert_delayed(id, spec, animate, n.paint.visuals ? n.paint.visuals->enter_delay : 0.0f);
            if (in_scene)
                scene.set_frame_drawn(id, rect, quarn_motion::scene::LayoutAnim::springs(0.3f, 0.0f), {});
            set_targets(rt, n, in);
            ops += in_scene ? 3 : 2;
            continue;
        }
        const quarn_motion::scene::LayoutAnim anim =
            instant || hidden ? quarn_motion::scene::LayoutAnim::instant()
                              : quarn_motion::scene::LayoutAnim::springs(0.3f, 0.0f);
        // A traveller stays on its path while its layout is where it was launched to; a new
        // place ends the path, and it springs on from where it is seen.
        const bool on_its_way =
            !instant && !hidden && !rt.flights.launched.empty() && rt.flights.travels.heading_to(id, rect);
        if (!on_its_way)
            scene.set_frame_drawn(id, rect, anim, restart_travel(rt, id, instant || hidden));
        if (n.settings && n.settings->transition)
            scene.set_transition(id, *n.settings->transition);
        set_targets(rt, n, in);
        ops += n.settings && n.settings->transition ? 3 : 2;
    }
}

// The subtrees of the unmount keys leave the scene at once, without an exit.
void unmount_keyed(RuntimeCore& rt, const std::vector<Node>& previous) {
    if (rt.unmount_keys.empty())
        return;
    std::vector<std::uint8_t> marked(previous.size(), 0);
    for (std::size_t i = 0; i < previous.size(); ++i) {
        const Node& n = previous[i];
        marked[i] = rt.unmount_keys.contains(std::string(n.path.view())) ||
                    (n.parent && *n.parent < i && marked[*n.parent]);
        if (marked[i])
            rt.scene.unmount(n.stamp);
    }
    for (const std::string& key : rt.unmount_keys)
        if (const auto k = rt.key_ids.find(key); k != rt.key_ids.end())
            rt.scene.unmount(k->second);
}

bool revealed_secret(const Node& n) { return n.input && n.input->edit.secure && n.input->edit.revealed; }
bool concealed_secret(const Node& n) { return n.input && n.input->edit.secure && !n.input->edit.revealed; }

// Whether a secret the previous build showed is concealed now: such a frame never animates,
// so no crossfade or flight can show the old text.
bool conceals(const std::vector<Node>& previous, const std::vector<Node>& nodes) {
    std::unordered_set<std::uint64_t> shown;
    for (const Node& n : previous)
        if (revealed_secret(n))
            shown.insert(n.stamp);
    if (shown.empty())
        return false;
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const Node& n) { return concealed_secret(n) && shown.contains(n.stamp); });
}

namespace {

// How far outside what can be seen a new node still counts as seen, points.
constexpr float UNSEEN_MARGIN = 32.0f;

struct Area {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

bool clips(const RuntimeCore& rt, const Node& n) {
    if (types::scroll_mode(n) != types::ScrollMode::None ||
        (n.paint.visuals && (n.paint.visuals->clip_radius || n.paint.visuals->fade_edges)))
        return true;
    const layout::NodeId id = types::layout_node_id(n.layout_node);
    if (!rt.layout.contains(id))
        return false;
    const layout::Style& style = rt.layout.style(id);
    return style.overflow_x != layout::Overflow::Visible || style.overflow_y != layout::Overflow::Visible;
}

} // namespace

// Which built nodes nobody will see change: those lying more than a margin outside what the
// window, their clipping ancestors and the scroll positions show, whose counterpart the last
// paint didn't show either (or that are new), or whose parent is unseen. Worked out only
// while the last paint describes the previous list and left some node that is still built
// unseen; otherwise every node counts as seen.
std::vector<std::uint8_t> unseen_built(const RuntimeCore& rt, const std::vector<Node>& nodes,
                                       const std::vector<Node>& previous) {
    const std::vector<std::uint8_t>& shown = rt.paint.on_screen_bytes;
    if (!rt.flags.unseen_presence || !rt.paint.current || shown.size() != previous.size())
        return {};
    // A node counts as seen when anything inside it was on screen.
    std::vector<std::uint8_t> seen(shown.begin(), shown.end());
    for (std::size_t i = previous.size(); i-- > 0;)
        if (seen[i] && previous[i].parent && *previous[i].parent < i)
            seen[static_cast<std::size_t>(*previous[i].parent)] = 1;
    bool stays_unseen = false;
    for (std::size_t i = 0; i < previous.size() && !stays_unseen; ++i)
        stays_unseen = !seen[i] && still_built(rt, previous[i].stamp);
    if (!stays_unseen)
        return {};
    IdMap<std::size_t> before;
    for (std::size_t i = 0; i < previous.size(); ++i)
        before.insert_or_assign(previous[i].stamp, i);

    // Where each node's children can show (window points) and how far its scrolling ancestors
    // moved them.
    const std::size_t count = nodes.size();
    std::vector<Area> inner(count);
    std::vector<std::array<float, 2>> moved(count);
    std::vector<std::uint8_t> visible(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const Node& n = nodes[i];
        const bool has_parent = n.parent && *n.parent < i;
        const Area clip = has_parent ? inner[*n.parent] : Area{0, 0, rt.viewport[0], rt.viewport[1]};
        std::array<float, 2> shift = has_parent ? moved[*n.parent] : std::array<float, 2>{0, 0};
        const Area box{n.rect.x - shift[0], n.rect.y - shift[1], n.rect.right() - shift[0],
                       n.rect.bottom() - shift[1]};
        visible[i] = box.x0 < clip.x1 + UNSEEN_MARGIN && clip.x0 - UNSEEN_MARGIN < box.x1 &&
                             box.y0 < clip.y1 + UNSEEN_MARGIN && clip.y0 - UNSEEN_MARGIN < box.y1
                         ? 1
                         : 0;
        inner[i] = clip;
        if (clips(rt, n))
            inner[i] = Area{std::max(clip.x0, box.x0), std::max(clip.y0, box.y0), std::min(clip.x1, box.x1),
                            std::min(clip.y1, box.y1)};
        if (const auto s = rt.scroll.states.find(n.stamp);
            s != rt.scroll.states.end() && types::scroll_mode(n) != types::ScrollMode::None) {
            shift[0] += static_cast<float>(s->second.x);
            shift[1] += static_cast<float>(s->second.y);
        }
        moved[i] = shift;
    }
    // A node something inside of which shows is seen.
    for (std::size_t i = count; i-- > 0;)
        if (visible[i] && nodes[i].parent && *nodes[i].parent < i)
            visible[static_cast<std::size_t>(*nodes[i].parent)] = 1;

    std::vector<std::uint8_t> unseen(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        if (visible[i])
            continue;
        const Node& n = nodes[i];
        const bool parent_unseen = n.parent && *n.parent < i && unseen[*n.parent];
        const auto b = before.find(n.stamp);
        unseen[i] = b == before.end() || !seen[b->second] || parent_unseen ? 1 : 0;
    }
    return unseen;
}

// Whether every previous node is built again; those a clean span took over need no lookup.
bool all_built(const RuntimeCore& rt, const std::vector<Node>& previous) {
    KeptBefore kept(rt.last_apply.clean_spans);
    for (std::size_t i = kept.next_uncovered(0); i < previous.size(); i = kept.next_uncovered(i + 1))
        if (!rt.id_index.contains(previous[i].stamp))
            return false;
    return true;
}

// Which previous nodes the last paint left unseen, worked out only when some previous node is
// gone (nothing else asks) and only while that paint describes the previous list.
std::vector<std::uint8_t> unseen_before(const RuntimeCore& rt, const std::vector<Node>& previous) {
    if (!rt.flags.unseen_presence || !rt.paint.current)
        return {};
    if (all_built(rt, previous))
        return {};
    return exit_mask::resting_mask({true, rt.paint.on_screen_bytes, rt.paint.opacity}, previous);
}

// Previous nodes that are gone from the build: released when the scene let them go already,
// otherwise unmounted or sent on their exit, and kept appended while the scene holds them. A
// node nobody saw in the last frame goes at once: an exit there would only keep it alive.
void keep_leaving(RuntimeCore& rt, std::vector<Node>& previous, std::vector<Node>& nodes, std::size_t built,
                  bool instant, bool fresh, const std::vector<std::uint8_t>& unseen) {
    Scene& scene = rt.scene;
    KeptBefore kept(rt.last_apply.clean_spans);
    for (std::size_t i = kept.next_uncovered(0); i < previous.size(); i = kept.next_uncovered(i + 1)) {
        Node& old = previous[i];
        const std::uint64_t id = old.stamp;
        if (rt.id_index.contains(id) || !scene.contains(id))
            continue;
        std::optional<std::size_t> parent_at;
        if (old.parent && *old.parent < previous.size())
            if (const auto it = rt.id_index.find(previous[*old.parent].stamp); it != rt.id_index.end())
                parent_at = it->second;
        const bool parent_present = parent_at && *parent_at < built;
        if (!old.parent || parent_present) {
            // In an instant frame a node already leaving goes on with its exit.
            const bool was_leaving = leaving(scene, id);
            // A travelling node stays: its flight may carry it into view.
            const bool unseen_now =
                !instant && i < unseen.size() && unseen[i] && !rt.flights.launched.contains(id);
            if (fresh || (instant && !was_leaving) || unseen_now)
                scene.unmount(id);
            else if (!was_leaving)
                scene.remove(id);
        }
        // Otherwise the node goes with its leaving parent.
        Node kept = std::move(old);
        kept.parent = parent_at ? std::optional<std::uint64_t>(*parent_at) : std::nullopt;
        rt.id_index[id] = nodes.size();
        nodes.push_back(std::move(kept));
    }
}

// Each list remembers which rows it mounted, so the next window takes them along.
void note_mounted_rows(RuntimeCore& rt) {
    for (auto& [path, entry] : rt.scroll.virtual_lists) {
        virtual_list::VirtualList& list = entry.list;
        list.mounted_keys.clear();
        for (std::size_t i = list.start; i < list.end && i < list.count(); ++i)
            list.mounted_keys.insert(list.keys()[i]);
    }
}

// Children of a parent that mounts quietly and is new to the scene mount quietly too; tree
// order makes this one forward pass.
void inherit_quiet_mount(const Scene& scene, std::vector<Node>& nodes) {
    for (Node& n : nodes)
        if (!n.flags.quiet_mount && n.parent && nodes[*n.parent].flags.quiet_mount &&
            !scene.contains(nodes[*n.parent].stamp))
            n.flags.quiet_mount = 1;
}

// Lists whose stack is no longer built are forgotten.
void drop_gone_lists(RuntimeCore& rt) {
    std::erase_if(rt.scroll.virtual_lists, [&](const auto& item) {
        const auto k = rt.key_ids.find(item.first);
        if (k == rt.key_ids.end())
            return true;
        const auto at = rt.id_index.find(k->second);
        return at == rt.id_index.end() || at->second >= rt.last_build.node_count;
    });
}

// Word reveals of nodes that are gone are forgotten.
void drop_gone_reveals(RuntimeCore& rt) {
    if (rt.word_reveals.empty())
        return;
    std::erase_if(rt.word_reveals, [&](const auto& item) { return !rt.id_index.contains(item.first); });
}

// The first node under the playground's stage, its closed pane or its margin.
std::size_t stage_position(const std::vector<Node>& nodes, std::size_t built) {
    for (std::size_t i = 0; i < built; ++i) {
        const Node& n = nodes[i];
        if (n.key == "playground-margin" || !n.parent)
            continue;
        const std::optional<std::string>& parent_key = nodes[*n.parent].key;
        if (parent_key && (*parent_key == "playground-closed" || *parent_key == "playground-margin" ||
                           is_stage_key(*parent_key)))
            return i;
    }
    return 0;
}

bool moves_offset(const quarn_motion::looping::LoopSpec& spec) {
    using quarn_motion::looping::LoopKind;
    return spec.pattern.kind == LoopKind::Sway || spec.pattern.kind == LoopKind::Drift;
}

// Loops follow their elements across rebuilds: a new one starts on the node's clock where it
// will stand after this frame's advance, a kept one goes on from its phase (retimed to a
// changed spec), one whose element stopped looping (or is leaving) eases to rest, and those
// of nodes gone from the scene are dropped. A fresh start plays every loop from its beginning
// again. A loop that gave up swaying or drifting for a motion without an offset sends the node
// back to where it lies, which nothing else would. A sequence plays once; on a fresh start or
// under reduced motion it counts as played.
void keep_loops(RuntimeCore& rt, bool fresh) {
    using quarn_motion::looping::LoopKind;
    using quarn_motion::looping::LoopTrack;
    auto& loops = rt.loop_clocks.loops;
    Scene& scene = rt.scene;
    std::erase_if(loops, [&](const auto& e) { return !scene.contains(e.first); });
    rt.summary.loops = std::any_of(rt.nodes.begin(), rt.nodes.end(),
                                   [](const Node& n) { return n.settings && n.settings->looping; });
    if (loops.empty() && !rt.summary.loops)
        return;
    const bool settled = fresh || scene.reduced_motion();
    for (const Node& n : rt.nodes) {
        const std::uint64_t id = n.stamp;
        const auto it = loops.find(id);
        const double t = scene.store.node_time(id);
        const bool loops_now = n.settings && n.settings->looping && !leaving(scene, id);
        if (!loops_now) {
            if (it != loops.end())
                it->second.enabled(false, t);
            continue;
        }
        const quarn_motion::looping::LoopSpec& spec = *n.settings->looping;
        const double at = t + rt.pending_scene_advance * scene.store.node_time_scale(id);
        LoopTrack* track = nullptr;
        if (it == loops.end()) {
            track = &loops.emplace(id, LoopTrack(spec, at)).first->second;
        } else {
            track = &it->second;
            const bool offset_ends = moves_offset(track->spec) && !moves_offset(spec);
            if (fresh) {
                *track = LoopTrack(spec, at);
            } else {
                track->retime(spec, t);
                track->enabled(true, t);
            }
            namespace props = quarn_motion::scene::props;
            const quarn_motion::store::PropKey offset = quarn_motion::scene::key::OFFSET;
            if (offset_ends && props::value_vec2(scene, id, offset).value_or(quarn_motion::value::Vec2{}) !=
                                   quarn_motion::value::Vec2{})
                props::transition_toward(scene, id, offset, 0, scene.class_motion(id, 0),
                                         quarn_motion::value::Vec2{});
        }
        if (settled && spec.pattern.kind == LoopKind::Sequence)
            track->stopped = true;
    }
}

} // namespace

bool is_stage_key(std::string_view key) { return runtime::cx::is_stage(key); }

quarn_motion::transition::Transition default_transition() {
    quarn_motion::transition::Transition t;
    t.enter.opacity = 0.0f;
    t.exit.opacity = 0.0f;
    return t;
}

// A window whose height follows its content asks for the root's height, snapped to device
// pixels, whenever that differs from what it asked for last. The first fit, and one the handler
// asked not to animate, is instant.
void fit_window(RuntimeCore& rt, const std::vector<Node>& nodes, bool first, const el_tx::Tx& tx) {
    if (!rt.options.follow_content || nodes.empty())
        return;
    const geometry::Rect& r = nodes.front().rect;
    const float s = std::max(rt.pixel_scale, 0.0001f);
    const float height = std::max(std::ceil(r.height * s - 0.001f) / s, 1.0f);
    if (height == rt.content_request.value_or(rt.viewport[1]))
        return;
    WindowSizeRequest& request = rt.options.window_size;
    request.pending = true;
    request.width = rt.viewport[0];
    request.height = height;
    request.animate = !first && !tx.skip_animation && !tx.no_layout_motion && !rt.scene.reduced_motion();
    request.duration = request.animate ? (tx.layout_spring ? tx.layout_spring->first : 0.3f) : 0.0f;
    request.bounce = request.animate && tx.layout_spring ? tx.layout_spring->second : 0.0f;
    rt.content_request = height;
    rt.fitted_height = height;
}

bool instant_frame(const RuntimeCore& rt, const el_tx::Tx& tx) {
    return rt.apply_count == 0 || tx.skip_animation;
}

void apply(RuntimeCore& rt, Build build, const el_tx::Tx& tx) {
    unmount_keyed(rt, rt.nodes);
    const bool concealing = conceals(rt.nodes, build.nodes);
    const bool instant = instant_frame(rt, tx) || concealing;
    const bool fresh = tx.reset;
    const SpanGate span_gate{rt.apply_count == 0, concealing, fresh,
                             build.reduced_motion != rt.scene.reduced_motion()};
    if (fresh)
        rt.flights.texts.clear();
    rt.time_scale = build.time_scale;
    if (build.reduced_motion != rt.scene.reduced_motion())
        rt.scene.set_reduced_motion(build.reduced_motion);
    fit_window(rt, build.nodes, rt.apply_count == 0, tx);
    ++rt.apply_count;

    std::vector<Node> nodes = std::move(build.nodes);
    const std::size_t built = nodes.size();
    // Layout left the index describing these nodes: only a build it didn't index is written
    // into it here. Entries of nodes no longer built go below.
    rt.id_index.reserve(built);
    rt.key_hashes.resize(built);
    bool key_up = false;
    for (std::size_t i = 0; i < built; ++i) {
        KESTRIN_ASSERT(nodes[i].stamp != 0, "a built node without an id");
        KESTRIN_ASSERT(!nodes[i].parent || *nodes[i].parent < i, "a built node before its parent");
        if (!build.indexed)
            rt.id_index.insert_or_assign(nodes[i].stamp, i);
        rt.key_hashes[i] = nodes[i].key ? key_index::key_hash(*nodes[i].key) : 0;
        key_up = key_up || (nodes[i].focus && nodes[i].focus->key_up_handler);
    }
    // Key releases are worth mapping and queueing only while something listens for them.
    rt.keyboard.keys.has_key_up_handlers = key_up;
    if (rt.id_index.size() > built)
        std::erase_if(rt.id_index,
                      [&](const auto& e) { return e.second >= built || nodes[e.second].stamp != e.first; });

    note_mounted_rows(rt);
    inherit_quiet_mount(rt.scene, nodes);
    std::vector<Node> previous = std::move(rt.nodes);
    if (spans_allowed(rt, span_gate))
        find_clean_spans(rt, nodes, previous, build.moved, rt.apply_count - 1, rt.last_apply.clean_spans);
    else
        rt.last_apply.clean_spans.clear();
    const std::vector<std::uint8_t> unseen = unseen_before(rt, previous);
    const scroll::LastFrame last = scroll::last_frame(rt, previous, unseen);
    const flights::Arrivals arrivals = flights::arrivals(rt, nodes);
    rt.last_apply.unseen = unseen_built(rt, nodes, previous);
    place_built(rt, nodes, previous, instant, rt.last_apply.unseen);
    flights::start_flights(rt, arrivals, nodes, previous, instant || fresh, tx);
    keep_leaving(rt, previous, nodes, built, instant, fresh, unseen);

    // Freed later, when the spare buffer is next used (see apply.hpp).
    rt.previous_nodes = std::move(previous);
    rt.nodes = std::move(nodes);
    rt.memo.commit_flattened(rt.nodes, built, build.relaid ? nullptr : &build.spans, build.moved);
    ++rt.node_generation;
    // The leaving nodes kept behind the built ones.
    for (std::size_t i = built; i < rt.nodes.size(); ++i)
        rt.key_hashes.push_back(rt.nodes[i].key ? key_index::key_hash(*rt.nodes[i].key) : 0);
    rt.key_hashes_generation = rt.node_generation;

    rt.last_build.pixel_scale = rt.pixel_scale;
    rt.last_build.blends_srgb = rt.options.blends_srgb;
    rt.last_build.node_count = built;
    drop_gone_lists(rt);
    drop_gone_reveals(rt);
    if (rt.playground)
        rt.playground_stage = stage_position(rt.nodes, built);
    rt.image_aspect_changes.clear();
    rt.state_changed = false;
    rt.flags.image_aspect = false;
    rt.flags.aspect_mode = false;
    rt.flags.forced_relayout = false;
    rt.flags.unseen_presence = false;
    scroll::keep_growth_rows(rt, instant || fresh, last);
    keep_loops(rt, fresh);
    rt.summary.group_fade = std::any_of(rt.nodes.begin(), rt.nodes.end(), [](const Node& n) {
        return n.paint.visuals && n.paint.visuals->fades_children;
    });
    rt.summary.cache_root = std::any_of(rt.nodes.begin(), rt.nodes.end(), [](const Node& n) {
        return n.paint.visuals && n.paint.visuals->cache_root;
    });
    // Entries of cache roots that left the scene go; with no cache root left, all of them.
    rt.paint.cache.evict(rt.summary.cache_root, [&](std::uint64_t id) { return rt.scene.contains(id); });
    rt.flights.launched.erase_if([&](std::uint64_t id) { return !rt.id_index.contains(id); });
    rt.flights.travels.keep(rt.flights.launched);
    order_paint(rt);
    // The last paint's per-node lists describe the previous list until the next paint.
    rt.paint.current = false;
}

} // namespace quarn::runtime::place

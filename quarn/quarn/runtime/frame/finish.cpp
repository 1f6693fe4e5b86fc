#include "quarn/quarn/runtime/frame/finish.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarn/geometry/geometry.hpp"
#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/build/paint_pass.hpp"
#include "quarn/quarn/runtime/flights/text_flights.hpp"
#include "quarn/quarn/runtime/frame/live.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/place/paint_order.hpp"
#include "quarn/quarn/runtime/scroll/reveal.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime::finish {

namespace {

using quarn_motion::scene::Phase;

// The frame's exit mask, its storage reused. Runtimes live on the main thread, one frame at a
// time; the mask is kept for the runtime that built it while its node list and who is leaving
// stay the same, since building it asks the scene about every node.
exit_mask::ExitMask& frame_mask() {
    thread_local exit_mask::ExitMask mask;
    return mask;
}
thread_local const RuntimeCore* mask_owner = nullptr;

ListTag mask_tag(const RuntimeCore& rt) {
    return ListTag{true, rt.node_generation, rt.nodes.size(), rt.nodes.data(), rt.scene.presence_revision()};
}

// The exit mask of this frame when the one kept still describes it.
const exit_mask::ExitMask* kept_mask(const RuntimeCore& rt) {
    const exit_mask::ExitMask& mask = frame_mask();
    if (mask_owner != &rt || rt.exit_mask_tag != mask_tag(rt) ||
        !mask.usable(rt.apply_count, rt.nodes.size()))
        return nullptr;
    return &mask;
}

// Leaving nodes that the last paint left unseen go at once, unless they travel.
void unmount_unseen(RuntimeCore& rt) {
    if (!rt.flags.unseen_presence || rt.nodes.empty() || !rt.paint.current)
        return;
    const exit_mask::LastPaint last{true, rt.paint.on_screen_bytes, rt.paint.opacity};
    // A node the kept mask shows outside every leaving subtree is not leaving: the scene need
    // not be asked about each node off screen.
    const exit_mask::ExitMask* mask = kept_mask(rt);
    std::vector<std::uint8_t> resting;
    bool resting_made = false;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        if (i >= rt.paint.opacity.size())
            break;
        const bool candidate = rt.paint.opacity[i] < 0.001953125f || rt.paint.on_screen_bytes[i] == 0;
        if (!candidate || (mask && !mask->bytes[i]))
            continue;
        const std::uint64_t id = rt.nodes[i].stamp;
        if (rt.scene.phase(id).tag != static_cast<std::uint32_t>(Phase::Leaving))
            continue;
        if (rt.flights.launched.contains(id))
            continue;
        if (!resting_made) {
            resting = exit_mask::resting_mask(last, rt.nodes);
            resting_made = true;
        }
        if (i < resting.size() && resting[i])
            rt.scene.unmount(id);
    }
}

// On-scroll handlers hear where their content stands, once per change of it. They are called
// after the scan, in node order. Returns whether any ran and whether one changed the state.
struct ScrollCalls {
    bool ran = false;
    bool changed = false;
};
ScrollCalls call_scroll_handlers(RuntimeCore& rt) {
    ScrollCalls out;
    if (rt.scroll.states.empty())
        return out;
    std::vector<std::pair<el::HandlerFn<el::ScrollSig>, el::ScrollReport>> calls;
    for (const Node& n : rt.nodes) {
        if (!n.handlers || !n.handlers->on_scroll)
            continue;
        const auto it = rt.scroll.states.find(n.stamp);
        if (it == rt.scroll.states.end())
            continue;
        scroll::ScrollState& s = it->second;
        const std::array<float, 4> report{static_cast<float>(s.x),
                                          static_cast<float>(s.y) + s.slack.track.value,
                                          static_cast<float>(s.max_x), static_cast<float>(s.max_y)};
        if (s.scroll_report == report)
            continue;
        s.scroll_report = report;
        calls.emplace_back(n.handlers->on_scroll,
                           el::ScrollReport{report[0], report[1], report[2], report[3]});
    }
    for (const auto& [handler, report] : calls) {
        out.ran = true;
        out.changed = handler->call(rt.state, report) || out.changed;
    }
    return out;
}

// The scene's own motion trace calls each element what it asks to be called; nothing happens
// while the scene traces nothing.
void name_for_trace(RuntimeCore& rt) {
    if (!rt.scene.trace)
        return;
    for (const Node& n : rt.nodes) {
        std::optional<std::string_view> name;
        std::optional<std::pair<std::string, std::string>> ns;
        if (n.settings) {
            if (n.settings->static_text)
                name = n.settings->static_text;
            if (const auto& pair = n.settings->inherited_text_pair)
                ns.emplace((*pair)[0], (*pair)[1]);
        }
        rt.scene.trace_name(n.stamp, name);
        rt.scene.trace_namespace(n.stamp, std::move(ns));
    }
}

// Swaying and drifting loops move the node by a share of its laid-out size; the node's own
// offset motion carries it there. A target it already holds starts nothing.
void follow_loop_offsets(RuntimeCore& rt) {
    namespace props = quarn_motion::scene::props;
    const quarn_motion::store::PropKey offset_key = quarn_motion::scene::key::OFFSET;
    for (const auto& [id, loop] : rt.loop_clocks.loops) {
        const auto at = rt.id_index.find(id);
        if (at == rt.id_index.end() || at->second >= rt.nodes.size())
            continue;
        const std::optional<quarn_motion::value::Vec2> share =
            loop.offset(rt.scene.reduced_motion(), rt.scene.store.node_time(id));
        if (!share)
            continue;
        const geometry::Rect& r = rt.nodes[at->second].rect;
        const quarn_motion::value::Vec2 target{share->x * r.width, share->y * r.height};
        const std::optional<quarn_motion::value::Vec2> now = props::value_vec2(rt.scene, id, offset_key);
        if (now ? *now == target : target == quarn_motion::value::Vec2{})
            continue;
        props::transition_toward(rt.scene, id, offset_key, 0, rt.scene.class_motion(id, 0), target);
    }
}

// A rest track of a group opacity that was taken away goes once it has eased back to 1; one
// whose element still has its group opacity stays, holding the rest value so that the next
// build starts nothing.
void drop_rested_groups(RuntimeCore& rt, std::span<const quarn_motion::store::StoreEvent> events) {
    auto& store = rt.scene.store;
    for (const quarn_motion::store::StoreEvent& e : events) {
        if (e.kind != quarn_motion::store::EventKind::Settled ||
            e.prop != quarn_motion::scene::key::GROUP_REST)
            continue;
        const auto at = rt.id_index.find(e.node);
        if (at == rt.id_index.end() || at->second >= rt.nodes.size())
            continue;
        const Node& n = rt.nodes[at->second];
        if ((n.paint.visuals && n.paint.visuals->group_opacity) ||
            quarn_motion::store::typed::is_track_live(store, e.node, quarn_motion::scene::key::GROUP_REST))
            continue;
        if (const auto track = store.find(e.node, quarn_motion::scene::key::GROUP_REST)) {
            store.unlink_node(e.node, *track);
            store.free_track(*track);
        }
    }
}

// Whether a node is still waiting out its enter delay.
bool waits_to_enter(const quarn_motion::scene::Scene& scene, std::uint64_t id) {
    if (scene.phase(id).tag != static_cast<std::uint32_t>(Phase::Entering))
        return false;
    const auto track = scene.store.find(id, quarn_motion::scene::key::PRESENCE);
    return track && scene.store.track_waiting_until[*track] > scene.store.node_time(id);
}

// A virtual list's row waiting out its enter delay shows at once when the paint just made
// puts it on screen: the delay staggers rows the user has not reached yet, and one scrolled
// into view must not stay blank. True when a row entered.
bool enter_waiting_rows(RuntimeCore& rt) {
    if (rt.scroll.virtual_lists.empty() || !rt.paint.current)
        return false;
    const float s = rt.pixel_scale;
    const render::F4 viewport{0, 0, rt.viewport[0] * s, rt.viewport[1] * s};
    bool entered = false;
    std::string path;
    for (const auto& [list_path, entry] : rt.scroll.virtual_lists) {
        const virtual_list::VirtualList& list = entry.list;
        for (std::size_t r = list.start; r < list.end && r < list.count(); ++r) {
            path.assign(list_path);
            types::push_segment(path, list.keys()[r], r);
            const auto k = rt.key_ids.find(path);
            if (k == rt.key_ids.end() || !waits_to_enter(rt.scene, k->second))
                continue;
            const auto at = rt.id_index.find(k->second);
            if (at == rt.id_index.end() || at->second >= rt.paint.nodes.size())
                continue;
            const std::size_t i = at->second;
            if (!rt.paint.nodes[i].painted)
                continue;
            const std::array<float, 4>& box = rt.paint.screen[i];
            render::F4 shown{box[0] * s, box[1] * s, (box[0] + box[2]) * s, (box[1] + box[3]) * s};
            if (const std::optional<std::uint64_t> p = rt.nodes[i].parent) {
                const geometry::Rect& c = rt.paint.paint_slots[*p].clip;
                shown = render::F4{std::max(shown.x, c.x), std::max(shown.y, c.y),
                                   std::min(shown.z, c.right()), std::min(shown.w, c.bottom())};
            }
            shown = render::F4{std::max(shown.x, viewport.x), std::max(shown.y, viewport.y),
                               std::min(shown.z, viewport.z), std::min(shown.w, viewport.w)};
            if (shown.z > shown.x && shown.w > shown.y) {
                rt.scene.enter_now(k->second);
                entered = true;
            }
        }
    }
    return entered;
}

} // namespace

void prune(RuntimeCore& rt) {
    frame_mask().valid = false;
    rt.key_index_tag = {};
    rt.exit_mask_tag = {};

    std::vector<Node> old = std::move(rt.nodes);
    std::vector<Node> kept = std::move(rt.previous_nodes);
    kept.clear();
    kept.reserve(old.size());
    rt.summary.group_fade = false;
    rt.summary.cache_root = false;

    std::vector<std::pair<bool, std::uint64_t>>& remap = rt.prune_remap;
    remap.assign(old.size(), {false, 0});
    rt.id_index.clear();
    for (std::size_t i = 0; i < old.size(); ++i) {
        Node& n = old[i];
        const std::uint64_t id = n.stamp;
        if (rt.scene.contains(id)) {
            if (n.parent) {
                const auto [present, at] = remap[*n.parent];
                n.parent = present ? std::optional<std::uint64_t>(at) : std::nullopt;
            }
            remap[i] = {true, kept.size()};
            rt.id_index[id] = kept.size();
            rt.summary.group_fade =
                rt.summary.group_fade || (n.paint.visuals && n.paint.visuals->fades_children);
            rt.summary.cache_root = rt.summary.cache_root || (n.paint.visuals && n.paint.visuals->cache_root);
            kept.push_back(std::move(n));
            continue;
        }
        if (rt.pointer.hover.key && n.key && *rt.pointer.hover.key == *n.key)
            rt.pointer.hover.key.reset();
        rt.loop_clocks.word_reveals.erase(id);
        rt.loop_clocks.loops.erase(id);
        rt.scroll.states.erase(id);
        if (!rt.paint.scale_settle.empty())
            rt.paint.scale_settle.erase(id);
        if (!rt.paint.cache.entries.empty())
            rt.paint.cache.forget(id);
    }
    old.clear();
    rt.previous_nodes = std::move(old);
    rt.nodes = std::move(kept);
    rt.memo.on_prune(remap, rt.nodes.size());
    // The key hashes follow their nodes (each moves to the same place or nearer the front).
    if (rt.key_hashes_generation == rt.node_generation && rt.key_hashes.size() == remap.size()) {
        for (std::size_t i = 0; i < remap.size(); ++i)
            if (remap[i].first)
                rt.key_hashes[remap[i].second] = rt.key_hashes[i];
        rt.key_hashes.resize(rt.nodes.size());
        rt.key_hashes_generation = rt.node_generation + 1;
    }
    remap.clear();
    rt.flights.launched.erase_if([&](std::uint64_t id) { return !rt.id_index.contains(id); });
    // The paint order described the old list.
    place::order_paint(rt);
    rt.paint.current = false;
    ++rt.node_generation;
    if (!rt.live.subscriptions.empty()) {
        // Re-subscribing raises no refresh that was not asked for already.
        const bool wanted = rt.live.refresh_wanted;
        subscribe_live_sources(rt);
        rt.live.refresh_wanted = rt.live.refresh_wanted && wanted;
    }
}

bool finish_frame(RuntimeCore& rt, double step) {
    ++rt.counters.finishes;

    // Clocks: the scene advances by the step times the time scale.
    rt.pending_scene_advance = 0;
    const double d = step * static_cast<double>(rt.time_scale);
    rt.frame_advance = static_cast<float>(static_cast<double>(rt.catch_up_scroll) + d);
    rt.catch_up_scroll = 0;
    rt.last_scaled_step = d;
    rt.scene_time += d;
    rt.scene.set_time(rt.scene_time);
    name_for_trace(rt);

    follow_loop_offsets(rt);
    unmount_unseen(rt);

    // The scene's frame; a scene whose every running track only waits for its delay asks for
    // no frames, only a wake when the first delay ends.
    bool animating = false;
    std::size_t removed = 0;
    {
        const quarn_motion::scene::FrameOutput f = rt.scene.frame();
        animating = f.animating;
        removed = f.removed.size();
        drop_rested_groups(rt, f.events);
    }
    std::optional<double> waiting;
    if (animating)
        if (const auto t = rt.scene.store.waiting_until()) {
            waiting = *t;
            animating = false;
        }
    if (removed > 0)
        prune(rt);
    // Landed travellers no longer paint above the rest.
    if (!rt.flights.launched.empty())
        place::keep_travelling(rt);

    // Growing rows and scrolling take the frame's second time share before it is painted; a
    // pinned list's slack takes the whole frame's growth time.
    const bool grow_more = d > 0 && scroll::step_tracks(rt, static_cast<float>(d));
    if (d > 0)
        rt.scroll.grow_time = rt.frame_advance;
    const bool scroll_more = (d > 0 && scroll::step_scroll(rt, static_cast<float>(d))) || grow_more;

    // Words still fading in keep frames coming while their node's clock runs; a finished
    // reveal forgets its words.
    bool revealing = false;
    for (auto& [id, reveal] : rt.word_reveals) {
        if (reveal.words.empty())
            continue;
        const double t = rt.scene.store.node_time(id);
        const auto fade = reveal.value; // a lambda may not capture a structured binding
        const auto ended = std::count_if(reveal.words.begin(), reveal.words.end(),
                                         [&](const auto& w) { return t - w.second >= fade; });
        if (static_cast<std::size_t>(ended) == reveal.words.size())
            reveal.words.clear();
        else if (rt.scene.store.node_time_scale(id) > 0)
            revealing = true;
    }

    // What the handlers changed in live data, and the motion it started, is drawn this frame.
    const ScrollCalls scrolled = call_scroll_handlers(rt);
    bool live_more = false;
    if (scrolled.ran) {
        const bool woken = rt.live.enabled && rt.live.wake && rt.live.wake->take_pending();
        live_more = refresh_live_data(rt, woken);
        rt.scene.present();
    }
    // A handler that changed the state is seen by the next frame's build.
    if (scrolled.changed)
        rt.state_changed = true;

    exit_mask::ExitMask& mask = frame_mask();
    if (!kept_mask(rt)) {
        exit_mask::build(mask, rt.nodes, rt.scene, rt.apply_count);
        mask_owner = &rt;
        rt.exit_mask_tag = mask_tag(rt);
    }
    bool paint_more = build::paint_pass(rt, mask);
    // A row that entered now is drawn shown in this frame, not one later.
    if (enter_waiting_rows(rt)) {
        rt.scene.present();
        paint_more = build::paint_pass(rt, mask) || paint_more;
    }
    // Stored scroll requests settle on the geometry as drawn, painting again when they move.
    paint_more = scroll::settle_after_paint(rt, [&] { return build::paint_pass(rt, mask); }) || paint_more;
    // Reports are handled by the next step; waiting actions ask for it.
    scroll::report_scroll_edges(rt);
    // Elements told their rect hear of it in the next step; after four calm frames the
    // records follow the layout without telling anyone.
    const bool quiet = rt.layout_reads.calm_frames > 3;
    layout_read::refresh_reads(rt, mask, quiet, false);
    layout_read::refresh_reads(rt, mask, quiet, true);
    if (!rt.rect_reports.empty() || std::any_of(rt.nodes.begin(), rt.nodes.end(), [](const Node& n) {
            return n.handlers && n.handlers->on_rect;
        }))
        layout_read::report_rects(rt, mask);
    // Above everything the pass drew.
    const bool flying = !rt.flights.texts.empty() && flights::paint_text_flights(rt);

    std::uint16_t sources = 0;
    if (animating)
        sources |= anim::TRACKS;
    if (scroll_more)
        sources |= anim::SCROLL;
    if (revealing)
        sources |= anim::REVEAL;
    if (rt.paint.loop_running)
        sources |= anim::LOOP;
    if (rt.paint.scale_settling)
        sources |= anim::SCALE_SETTLE;
    if (flying)
        sources |= anim::TEXT_FLIGHT;

    // Delayed-track wake, converted to the runtime clock; a frozen clock asks for none.
    if (waiting && rt.time_scale > 0) {
        const double w =
            rt.time + std::max(*waiting - rt.scene_time, 0.0) / static_cast<double>(rt.time_scale);
        if (!rt.scene_wake || w < rt.scene_wake->deadline)
            rt.scene_wake = SceneWake{w, *waiting};
    }

    rt.images.end_frame();
    // The text layouts no element used this frame or the last leave the cache once over its
    // budget; without this every text ever laid out stayed, a new one for each key typed.
    rt.text->end_commit();
    if (rt.options.instance_z && rt.paint.instance_z.size() < rt.paint.instances.size())
        rt.paint.instance_z.resize(rt.paint.instances.size(), 0);

    rt.anim.bits = sources;
    return animating || paint_more || scroll_more || revealing || live_more || scrolled.changed || flying;
}

} // namespace quarn::runtime::finish

/*
 * Turns the platform's file drag reports into queued actions and, when those are dispatched, into
 * calls of the drop handlers of the element concerned. The reporting side (enter, hover, drop,
 * leave) changes the drag state at once and runs no handler; dispatch_file_drag later works out
 * the target again on the tree as it then is. Both sides resolve a point through drop_target_at.
 * Two marks are kept apart in the shared DragState: drop_target is the latest target found for the
 * open drag, hovered_drop is the one handlers were last told about. A handler's enter and leave
 * come only from a change of the second.
 */
#include "quarn/quarn/runtime/frame/drop.hpp"

#include <utility>

#include "quarn/quarn/el/el_drop.hpp"
#include "quarn/quarn/el/handlers.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/scroll/gestures.hpp"

namespace quarn::runtime::drop_dispatch {

namespace {

using el_drop::DropSpec;

const DropSpec* spec_of(const RuntimeCore& rt, std::size_t i) {
    return DropSpec::of(rt.nodes[i].handlers.get());
}

// The drop settings of the live element with this key.
const DropSpec* live_spec(const RuntimeCore& rt, std::string_view key) {
    const auto i = hit::node_by_key(rt, key);
    return i ? spec_of(rt, *i) : nullptr;
}

// With turned layers on screen a plain rectangle test would miss, so the hit test that knows the
// turning is asked instead.
bool contains(const RuntimeCore& rt, std::uint64_t id, const geometry::Rect& r, float x, float y) {
    if (!rt.paint.turned_layers.empty())
        return hit::hit_contains_turned(rt, id, r, x, y);
    return r.contains({x, y});
}

// Paint lists name elements by id and may hold one that has gone since, so the id must still lead
// to a node in range that is live.
std::optional<std::size_t> live_node(const RuntimeCore& rt, std::uint64_t id) {
    const auto it = rt.id_index.find(id);
    if (it == rt.id_index.end() || it->second >= rt.nodes.size() || !scroll::is_live(rt, it->second))
        return std::nullopt;
    return it->second;
}

// An element that accepts none of the paths counts only if it refuses some and listens for
// refusals. Otherwise the result is empty and the search goes on to its parent, so a deaf child
// doesn't block a drop region around it.
std::optional<DropTarget> candidate(const RuntimeCore& rt, std::size_t i,
                                    std::span<const std::string> paths) {
    const DropSpec* spec = spec_of(rt, i);
    if (!spec || !scroll::is_live(rt, i))
        return std::nullopt;
    DropSpec::Split split = spec->split(paths);
    if (split.accepted.empty() && (split.rejected.empty() || !spec->hears_rejected()))
        return std::nullopt;
    return DropTarget{std::move(split.accepted), std::move(split.rejected), i};
}

// The mark holds the element's path, not its node index, so it can be compared after the tree is
// rebuilt. One accepted path is enough for accepts: two accepted and one refused still make an
// accepting mark.
std::optional<DropMark> mark_of(const RuntimeCore& rt, const std::optional<DropTarget>& t) {
    if (!t)
        return std::nullopt;
    return DropMark{std::string(rt.nodes[t->node].path.view()), !t->accepted.empty()};
}

std::optional<action::Point> action_point(Point p) {
    return p ? std::optional(action::Point{(*p)[0], (*p)[1]}) : std::nullopt;
}

Point point_of(const std::optional<action::Point>& p) {
    return p ? Point(std::array<float, 2>{p->x, p->y}) : std::nullopt;
}

// The context carries the drop point only for the length of one handler call.
template <class Call>
void with_point(el_tx::Tx& cx, const DropPoint& p, Call&& call) {
    if (p.present)
        cx.drop_point = std::array<float, 4>{p.local.x, p.local.y, p.window.x, p.window.y};
    else
        cx.drop_point.reset();
    call();
    cx.drop_point.reset();
}

} // namespace

// The nearest willing element wins: the climb goes from start through the parents, and scope_root
// is tried last. An empty start goes straight to scope_root.
std::optional<DropTarget> find_drop_target(const RuntimeCore& rt, std::optional<std::size_t> start,
                                           std::size_t scope_root, std::span<const std::string> paths) {
    for (std::optional<std::uint64_t> at = start; at && *at < rt.nodes.size(); at = rt.nodes[*at].parent)
        if (auto t = candidate(rt, static_cast<std::size_t>(*at), paths))
            return t;
    if (scope_root < rt.nodes.size())
        return candidate(rt, scope_root, paths);
    return std::nullopt;
}

// Without a point no hit test is made and the root of the scope alone is asked. With a point, the
// start of the climb is the topmost hit or the owner of a drop region, whichever was drawn later.
std::optional<DropTarget> drop_target_at(const RuntimeCore& rt, std::span<const std::string> paths,
                                         Point point) {
    std::optional<std::size_t> start;
    if (point) {
        const auto [x, y] = *point;
        // The far edges are outside: with a width of 800, x = 799.5 passes and x = 800 doesn't.
        // Written as a negation, the test turns away NaN coordinates too.
        if (!(x >= 0 && y >= 0 && x < rt.viewport[0] && y < rt.viewport[1]))
            return std::nullopt;
        // The topmost live element drawn under the point, and where in the paint order it was.
        const auto& hits = rt.hit.list;
        std::optional<std::size_t> hit;
        std::size_t hit_at = 0;
        for (std::size_t e = hits.size(); e-- > 0;) {
            if (!contains(rt, hits[e].id, hits[e].rect, x, y))
                continue;
            // A painted element that is no longer live is passed over, and the search continues
            // with what was drawn beneath it.
            if ((hit = live_node(rt, hits[e].id))) {
                hit_at = e;
                break;
            }
        }
        // A drop region drawn above the hit wins: the hit lies under the region's element.
        const auto& regions = rt.paint.drop_regions;
        bool in_region = false;
        for (std::size_t e = regions.size(); e-- > 0;) {
            if (!contains(rt, regions[e].id, regions[e].rect, x, y))
                continue;
            if (const auto owner = live_node(rt, regions[e].id)) {
                // The region's hits value is a position in the hit list. With hits = 5, a hit at
                // entry 7 was drawn after the region and starts the climb, while one at entry 3
                // lies beneath and gives way to the region's owner.
                start = hit && hit_at >= regions[e].hits ? hit : owner;
                in_region = true;
                break;
            }
        }
        if (!in_region) {
            if (hit)
                start = hit;
            else if (rt.focus.modal_root)
                return std::nullopt;
        }
    }
    std::size_t scope = 0;
    if (rt.focus.modal_root)
        scope = *rt.focus.modal_root;
    else if (rt.playground && rt.playground->shown)
        scope = rt.playground_stage;
    return find_drop_target(rt, start, scope, paths);
}

// Elements on their way out are skipped because one can still carry the same path as the live
// element. The default result, with present unset, means no point was given or no such element is
// left.
DropPoint drop_point_in(const RuntimeCore& rt, std::string_view key, Point point) {
    if (!point)
        return {};
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        if (rt.nodes[i].path.view() != key || hit::is_exiting(rt, i))
            continue;
        const auto [x, y] = *point;
        return {1, scroll::local_point(rt, i, x, y), {x, y}};
    }
    return {};
}

// Leave comes before enter, and nothing runs if the mark is unchanged. Since the mark includes
// accepts, an element that turns from accepting to refusing hears a leave on one handler and an
// enter on the other. True means at least one handler ran.
bool update_drop_hover(RuntimeCore& rt, const std::optional<DropMark>& now, Point point, el_tx::Tx& cx) {
    DragState& d = rt.pointer.drag;
    if (d.hovered_drop == now)
        return false;
    struct Notice {
        DropMark mark;
        bool entered = false;
        el::HandlerFn<el_drop::EnteredSig> handler;
    };
    Notice notices[2];
    std::size_t count = 0;
    if (d.hovered_drop)
        notices[count++] = {std::move(*d.hovered_drop), false, std::move(d.hovered_handler)};
    el::HandlerFn<el_drop::EnteredSig> handler;
    if (now) {
        if (const DropSpec* spec = live_spec(rt, now->key))
            handler = spec->hover_for(now->accepts);
        notices[count++] = {*now, true, handler};
    }
    // The new hover is recorded before any handler is called, so the state already agrees with the
    // notices while they run. The old mark and handler were moved into the notices above, so both
    // fields must be set again here.
    d.hovered_drop = now;
    d.hovered_handler = std::move(handler);
    bool ran = false;
    for (std::size_t n = 0; n < count; ++n) {
        Notice& c = notices[n];
        // The element as it is now answers; one that went still hears its leave through the
        // handler it was told the enter with.
        if (const DropSpec* spec = live_spec(rt, c.mark.key); spec && spec->hover_for(c.mark.accepts))
            c.handler = spec->hover_for(c.mark.accepts);
        if (!c.handler)
            continue;
        note_event(rt, [&] {
            return std::string(c.mark.accepts ? "drop-hover" : "drop-rejected-hover") +
                   (c.entered ? ":true:" : ":false:") + c.mark.key;
        });
        // A leave carries no drop point, since the drag is no longer over that element.
        const DropPoint p = c.entered ? drop_point_in(rt, c.mark.key, point) : DropPoint{};
        with_point(cx, p, [&] { c.handler->call(rt.state, c.entered, cx); });
        ran = true;
    }
    return ran;
}

// Hover notices go first, so an element hears its enter before its first move. Moves go only to an
// accepting target with a move handler; a refusing one gets hover notices alone.
bool drop_move(RuntimeCore& rt, std::span<const std::string> paths, Point point, el_tx::Tx& cx) {
    const std::optional<DropMark> mark = mark_of(rt, drop_target_at(rt, paths, point));
    // Only an open drag stores the fresh target for drop_hover to compare with. An action still
    // queued when the drag was dropped or left must not bring the cleared target back.
    if (rt.pointer.drag.file_drag_active)
        rt.pointer.drag.drop_target = mark;
    const bool ran = update_drop_hover(rt, mark, point, cx);
    if (!mark || !mark->accepts)
        return ran;
    const DropSpec* spec = live_spec(rt, mark->key);
    if (!spec || !spec->on_move)
        return ran;
    const DropPoint p = drop_point_in(rt, mark->key, point);
    if (!p.present)
        return ran;
    note_event(rt, [&] { return "drop-move:" + mark->key; });
    // The handler is held by value, so the call doesn't read through spec, which belongs to the
    // node's handler record.
    const el::HandlerFn<el_drop::MoveSig> on_move = spec->on_move;
    with_point(cx, p, [&] { on_move->call(rt.state, p.local, p.window, cx); });
    return true;
}

bool dispatch_file_drag(RuntimeCore& rt, action::FileDrag& drag, el_tx::Tx& cx) {
    const Point point = point_of(drag.point);
    switch (drag.stage) {
    case action::FileDragStage::Over:
        return drop_move(rt, drag.paths, point, cx);
    case action::FileDragStage::Moved: {
        // Cleared before anything else so that the next report can queue a move again, even if
        // this one finds the drag over. The paths and point come from the drag state, not the
        // action, so the handler hears the newest position.
        rt.pointer.drag.drag_move_queued = false;
        if (!rt.pointer.drag.file_drag_active)
            return false;
        const std::vector<std::string> paths = rt.pointer.drag.file_paths;
        return drop_move(rt, paths, rt.pointer.drag.drag_point, cx);
    }
    case action::FileDragStage::Drop: {
        // The target is found before the hover ends, because ending it runs leave handlers that
        // may change state. The leave is heard even when the drop has no target.
        const std::optional<DropTarget> target = drop_target_at(rt, drag.paths, point);
        bool ran = update_drop_hover(rt, std::nullopt, point, cx);
        if (!target)
            return ran;
        const DropSpec* spec = spec_of(rt, target->node);
        const std::string key(rt.nodes[target->node].path.view());
        const el::HandlerFn<el_drop::PathsSig> on_drop = spec->on_drop, on_rejected = spec->on_drop_rejected;
        // Both sides hear where the drop landed, the refused paths too.
        const DropPoint p = drop_point_in(rt, key, point);
        // A mixed drop calls both handlers, the accepted side first: with three paths of which one
        // is refused, on_drop gets two and on_rejected gets one.
        if (!target->accepted.empty() && on_drop) {
            note_event(rt,
                       [&] { return "drop-files:" + std::to_string(target->accepted.size()) + ":" + key; });
            with_point(cx, p, [&] { on_drop->call(rt.state, target->accepted, cx); });
            ran = true;
        }
        if (!target->rejected.empty() && on_rejected) {
            note_event(
                rt, [&] { return "drop-rejected:" + std::to_string(target->rejected.size()) + ":" + key; });
            with_point(cx, p, [&] { on_rejected->call(rt.state, target->rejected, cx); });
            ran = true;
        }
        return ran;
    }
    case action::FileDragStage::Left:
        return update_drop_hover(rt, std::nullopt, std::nullopt, cx);
    default:
        return false;
    }
}

// The paths are needed three times: to find the target, as the copy kept for later hover reports,
// and in the action, which takes them over last. The Over action is queued even without a target.
void file_drag_enter(RuntimeCore& rt, std::vector<std::string> paths, Point point) {
    DragState& d = rt.pointer.drag;
    d.file_drag_active = true;
    d.drag_move_queued = false;
    d.drag_point = point;
    d.drop_target = mark_of(rt, drop_target_at(rt, paths, point));
    d.file_paths = paths;
    rt.actions.push(action::FileDrag{action::FileDragStage::Over, std::move(paths), action_point(point)});
}

// True when an action was queued. A changed target queues an Over, movement within the same
// accepting target at most one Moved, and a drag that had no target and still has none queues
// nothing.
bool drop_hover(RuntimeCore& rt, Point point) {
    DragState& d = rt.pointer.drag;
    if (!d.file_drag_active)
        return false;
    // Compared before the stored point is overwritten; gaining or losing the point counts as
    // movement too.
    const bool moved = d.drag_point ? !point || *point != *d.drag_point : point.has_value();
    d.drag_point = point;
    std::optional<DropMark> mark = mark_of(rt, drop_target_at(rt, d.file_paths, point));
    if (!mark && !d.drop_target)
        return false;
    // Both being empty was ruled out above, so equal marks mean that mark holds a value and its
    // key can be read. With reports at x = 10, 12 and 15 before the next frame, one Moved is
    // queued and its handler hears 15.
    if (mark == d.drop_target) {
        // One move waits at a time, however many the platform reports before the next frame.
        const DropSpec* spec = live_spec(rt, mark->key);
        if (!mark->accepts || !spec || !spec->on_move || !moved || d.drag_move_queued)
            return false;
        d.drag_move_queued = true;
        rt.actions.push(action::FileDrag{action::FileDragStage::Moved, {}, action_point(point)});
        return true;
    }
    d.drop_target = std::move(mark);
    rt.actions.push(action::FileDrag{action::FileDragStage::Over, d.file_paths, action_point(point)});
    return true;
}

// The drag is closed at once, so a Moved still waiting in the queue does nothing. hovered_drop is
// left alone: the queued Drop needs it to send the leave.
void file_drop(RuntimeCore& rt, std::vector<std::string> paths, Point point) {
    DragState& d = rt.pointer.drag;
    d.file_drag_active = false;
    d.file_paths.clear();
    d.drop_target.reset();
    rt.actions.push(action::FileDrag{action::FileDragStage::Drop, std::move(paths), action_point(point)});
}

// A leave reported after the drop finds no open drag and queues nothing, so the Drop isn't
// followed by a stray Left.
bool file_drag_leave(RuntimeCore& rt) {
    DragState& d = rt.pointer.drag;
    if (!d.file_drag_active)
        return false;
    d.file_drag_active = false;
    d.file_paths.clear();
    d.drop_target.reset();
    rt.actions.push(action::FileDrag{action::FileDragStage::Left, {}, std::nullopt});
    return true;
}

} // namespace quarn::runtime::drop_dispatch

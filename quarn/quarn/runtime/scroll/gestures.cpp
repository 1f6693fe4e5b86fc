/*
 * Finds which elements under a window point want a wheel event or a trackpad gesture, and calls
 * their handlers with the point in local coordinates. A search starts at one element and climbs
 * through its parents, collecting the paths of those with a matching handler, innermost first.
 * Pinch, rotation and double tap go in two stages: the paths are queued in an action, then looked
 * up again on delivery, so an element that has gone or is no longer live is passed over. Wheel
 * paths are returned to the caller instead, and the event goes to one key per call.
 */
#include "quarn/quarn/runtime/scroll/gestures.hpp"

#include <algorithm>

#include "quarn/quarn/el/handlers.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::scroll {

namespace {

bool holds(const RuntimeCore& rt, std::size_t ancestor, std::size_t i) {
    if (i == ancestor)
        return true;
    for (const std::size_t at : types::ancestors(rt.nodes, i))
        if (at == ancestor)
            return true;
    return false;
}

const el::GestureHandlers* gestures(const Node& n) {
    return n.handlers ? el::gestures_of(*n.handlers) : nullptr;
}

bool takes(const Node& n, action::GestureKind gesture) {
    const el::GestureHandlers* g = gestures(n);
    if (!g)
        return false;
    switch (gesture) {
    case action::GestureKind::Pinch:
        return bool(g->pinch);
    case action::GestureKind::Rotation:
        return bool(g->rotation);
    case action::GestureKind::DoubleTap:
        break;
    }
    return bool(g->double_tap);
}

// Keys from the start element up: elements that pass `wanted`, stopping at the first element
// that is not live and, when `at_scroller`, after the first scroll container.
template <class Wanted>
std::vector<std::string> walk_up(const RuntimeCore& rt, float x, float y, bool at_scroller, Wanted wanted) {
    std::vector<std::string> keys;
    const std::optional<std::size_t> start = start_element(rt, x, y);
    for (std::optional<std::uint64_t> at = start; at && *at < rt.nodes.size(); at = rt.nodes[*at].parent) {
        const std::size_t i = static_cast<std::size_t>(*at);
        if (!is_live(rt, i))
            break;
        const Node& n = rt.nodes[i];
        // The element is tested before the scroller check, so the scroll container that ends the
        // walk can itself be among the keys.
        if (wanted(n))
            keys.emplace_back(n.path.view());
        if (at_scroller && types::scroll_mode(n) != types::ScrollMode::None)
            break;
    }
    return keys;
}

// Keys can outlive the tree they were taken from, so a lookup may fail or find an element that has
// since become inert or begun to leave; both give none.
std::optional<std::size_t> live_with_key(const RuntimeCore& rt, std::string_view key) {
    const auto i = hit::node_by_key(rt, key);
    if (!i || !is_live(rt, *i))
        return std::nullopt;
    return i;
}

bool queue_gesture(RuntimeCore& rt, action::GestureKind gesture, float x, float y, float value,
                   std::uint8_t phase) {
    std::vector<std::string> keys =
        walk_up(rt, x, y, false, [&](const Node& n) { return takes(n, gesture); });
    if (keys.empty())
        return false;
    action::Gesture g;
    g.targets = std::move(keys);
    g.gesture = gesture;
    g.point = {x, y};
    g.phase = phase;
    // A double tap sets neither field, so the `value` passed for it is dropped.
    if (gesture == action::GestureKind::Pinch)
        g.scale = value;
    else if (gesture == action::GestureKind::Rotation)
        g.rotation = value;
    rt.actions.push(std::move(g));
    return true;
}

} // namespace

bool is_live(const RuntimeCore& rt, std::size_t i) {
    return !rt.nodes[i].flags.inert && hit::in_modal_scope(rt, i) && !hit::is_exiting(rt, i);
}

std::optional<std::size_t> start_element(const RuntimeCore& rt, float x, float y) {
    std::optional<std::size_t> layer_root;
    const auto& hits = rt.hit.list;
    // Hits are tried from last to first, and the first that contains the point ends the search
    // even when its id has no node; `layer_root` then stays empty and the scroller alone decides.
    for (auto e = hits.rbegin(); e != hits.rend(); ++e) {
        const auto& r = e->rect;
        const bool in = rt.paint.turned_layers.empty() ? r.contains({x, y})
                                                       : hit::hit_contains_turned(rt, e->id, r, x, y);
        if (!in)
            continue;
        if (const auto at = rt.id_index.find(e->id); at != rt.id_index.end() && at->second < rt.nodes.size())
            layer_root = at->second;
        break;
    }
    std::optional<std::size_t> scroller;
    // Scanning from the highest index down makes the latest live scroller in the list at the point
    // win.
    for (std::size_t i = rt.nodes.size(); i-- > 0;) {
        if (types::scroll_mode(rt.nodes[i]) != types::ScrollMode::None && is_live(rt, i) &&
            hit::node_contains(rt, i, x, y)) {
            scroller = i;
            break;
        }
    }
    // When the scroller isn't inside the hit element the hit wins, which covers both a hit deeper
    // within the scroller and a hit in an unrelated layer.
    if (scroller && layer_root)
        return holds(rt, *layer_root, *scroller) ? scroller : layer_root;
    return scroller ? scroller : layer_root;
}

std::vector<std::string> gesture_region_at(const RuntimeCore& rt, float x, float y) {
    return walk_up(rt, x, y, true, [](const Node& n) {
        const el::GestureHandlers* g = gestures(n);
        return g && g->wheel;
    });
}

// Uses the painted rect when it has a size, and the layout rect, unscaled, when it has not. With a
// painted left edge of 100 and a scale of 2, window x 140 gives (140 - 100) / 2 = 20.
el::PointF local_point(const RuntimeCore& rt, std::size_t i, float x, float y) {
    const Node& n = rt.nodes[i];
    const bool drawn = i < rt.paint.painted_rects.size() &&
                       (rt.paint.painted_rects[i].width > 0 || rt.paint.painted_rects[i].height > 0);
    if (!drawn)
        return {x - n.rect.x, y - n.rect.y};
    const auto& origin = rt.paint.painted_rects[i];
    float s = 1;
    if (const auto sc = rt.paint.screen_scales.find(n.stamp); sc != rt.paint.screen_scales.end())
        s = std::max(sc->second, 0.0001f);
    // With turned layers the window point can't just be measured from the painted origin, so rect
    // and point are both taken from hit testing.
    if (!rt.paint.turned_layers.empty()) {
        const hit::RectPoint p = hit::node_rect_with_point(rt, i, x, y);
        return {(p.x - p.rect.x) / s, (p.y - p.rect.y) / s};
    }
    return {(x - origin.x) / s, (y - origin.y) / s};
}

std::uint8_t deliver_wheel(RuntimeCore& rt, std::string_view key, el::WheelEvent event, el_tx::Tx& cx) {
    const auto i = live_with_key(rt, key);
    if (!i)
        return 2;
    const el::GestureHandlers* g = gestures(rt.nodes[*i]);
    if (!g || !g->wheel)
        return 2;
    const el::HandlerFn<el::WheelSig> handler = g->wheel;
    event.point = local_point(rt, *i, event.point.x, event.point.y);
    const bool took = handler->call(rt.state, event, cx);
    // A handler that declines must not leave a repeat request behind on `cx`, whatever it set.
    if (!took)
        cx.repeat_update = false;
    return took ? 1 : 0;
}

bool on_pinch_gesture(RuntimeCore& rt, el::TrackpadGesture event) {
    return queue_gesture(rt, action::GestureKind::Pinch, event.point.x, event.point.y, event.value,
                         event.phase);
}

bool on_rotation_gesture(RuntimeCore& rt, el::TrackpadGesture event) {
    return queue_gesture(rt, action::GestureKind::Rotation, event.point.x, event.point.y, event.value,
                         event.phase);
}

bool on_double_tap_gesture(RuntimeCore& rt, float x, float y) {
    return queue_gesture(rt, action::GestureKind::DoubleTap, x, y, 0, 2);
}

bool deliver_gesture(RuntimeCore& rt, const action::Gesture& act, el_tx::Tx& cx) {
    // The first handler to return true ends the round, so an outer element hears of the gesture
    // only after the inner ones declined or could no longer take it.
    for (const std::string& key : act.targets) {
        const auto i = live_with_key(rt, key);
        if (!i || !takes(rt.nodes[*i], act.gesture))
            continue;
        const el::GestureHandlers* g = gestures(rt.nodes[*i]);
        const el::PointF local = local_point(rt, *i, act.point.x, act.point.y);
        bool took = false;
        if (act.gesture == action::GestureKind::DoubleTap) {
            const el::HandlerFn<el::TapSig> h = g->double_tap;
            took = h->call(rt.state, local, cx);
        } else {
            const el::HandlerFn<el::TrackpadSig> h =
                act.gesture == action::GestureKind::Pinch ? g->pinch : g->rotation;
            const el::TrackpadGesture e{act.gesture == action::GestureKind::Pinch ? act.scale : act.rotation,
                                        local, act.phase};
            took = h->call(rt.state, e, cx);
        }
        if (took)
            return true;
        cx.repeat_update = false;
    }
    return false;
}

} // namespace quarn::runtime::scroll

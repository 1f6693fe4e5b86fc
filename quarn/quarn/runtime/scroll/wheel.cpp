/*
 * Sorts wheel events into numbered gestures and moves scroll offsets, at once or through the
 * action queue. wheel scrolls directly through on_wheel when no handler may want the event;
 * otherwise it queues an action that dispatch_wheel offers to handlers, with on_wheel as the
 * fallback. The shared WheelLock holds two numbers: `gesture` for the newest gesture and
 * `lock_gesture` for the one its axis, container and key belong to. They differ while events of an
 * older gesture wait in the queue. Flings skip the lock and set momentum.
 */
#include "quarn/quarn/runtime/scroll/wheel.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/motion.hpp"
#include "quarn/quarn/runtime/scroll/gestures.hpp"
#include "quarn/quarn/runtime/scroll/nodes.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::scroll {

namespace {

std::string one_decimal(float v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
    return buf;
}

std::string shortest(float v) {
    char buf[48];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool wheel_queued(const RuntimeCore& rt, std::optional<std::uint64_t> gesture) {
    return std::any_of(rt.actions.entries().begin(), rt.actions.entries().end(), [&](const auto& e) {
        const auto* w = std::get_if<action::Wheel>(&e.action);
        return w && (!gesture || w->gesture == *gesture);
    });
}

void dismiss_tooltip(RuntimeCore& rt) {
    if (rt.pointer.tooltip.key || rt.pointer.tooltip.shown) {
        rt.pointer.tooltip.suppress = true;
        rt.pointer.tooltip.shown = false;
        rt.pointer.tooltip.text.clear();
    }
}

void clear_frame_lists(RuntimeCore& rt) {
    rt.scroll.holds.clear();
    rt.scroll.reveals.clear();
}

// Scrolling interrupts running motion for hover: the hovered set is found afresh.
void note_scrolling(RuntimeCore& rt) {
    if (!rt.pointer.hover.motion_interrupted && hit::has_running_motion(rt))
        rt.pointer.hover.motion_interrupted = true;
    rt.pointer.hover.frozen = false;
    dismiss_tooltip(rt);
}

// A press whose element lies inside the scrolled container clicks no more, unless the element
// is dragged.
void cancel_press_click(RuntimeCore& rt, std::size_t container) {
    if (!rt.pointer.press.held)
        return;
    const auto pressed = types::find_path(rt.nodes, rt.pointer.press.held->key);
    if (!pressed)
        return;
    const Node& p = rt.nodes[*pressed];
    if (p.handlers && p.handlers->on_drag)
        return;
    // The walk starts at the parent, so a press on the container itself keeps its click.
    for (std::optional<std::uint64_t> at = p.parent; at && *at < rt.nodes.size(); at = rt.nodes[*at].parent) {
        if (rt.nodes[*at].stamp == rt.nodes[container].stamp) {
            rt.pointer.press.scrolled = true;
            rt.pointer.press.over = false;
            rt.pointer.press.double_press = false;
            return;
        }
    }
}

bool usable_scroller(const RuntimeCore& rt, std::size_t i, bool horizontal) {
    const Node& n = rt.nodes[i];
    return (horizontal ? types::horizontal_scroller(n) : types::vertical_scroller(n)) && !n.flags.inert &&
           hit::in_modal_scope(rt, i) && !hit::is_exiting(rt, i);
}

void start_gesture(RuntimeCore& rt) {
    WheelLock& lock = rt.scroll.wheel;
    ++lock.gesture;
    // While wheel actions wait, the axis, container and key stay for them, and `lock_gesture`
    // falls behind `gesture`. Resetting them here would drop a latched handler in the middle of
    // its queued events.
    if (!wheel_queued(rt, std::nullopt)) {
        lock.locked_x = false;
        lock.ended_at.reset();
        lock.key.reset();
        lock.lock_gesture = lock.gesture;
        lock.axis = AXIS_UNDECIDED;
    } else {
        lock.ended_at.reset();
    }
    lock.trackpad = false;
    lock.continued = false;
}

void scroll_x_by(RuntimeCore& rt, float x, float y, float dx) {
    if (dx == 0)
        return;
    note_scrolling(rt);
    WheelLock& lock = rt.scroll.wheel;
    std::optional<std::size_t> container;
    if (lock.locked_x) {
        // The node found must still carry the locked stamp and scroll sideways; otherwise the
        // scroller under the pointer takes its place.
        const auto at = rt.id_index.find(lock.locked_id);
        if (at != rt.id_index.end() && at->second < rt.nodes.size() &&
            rt.nodes[at->second].stamp == lock.locked_id && usable_scroller(rt, at->second, true))
            container = at->second;
    }
    if (!container)
        container = scroller_at(rt, x, y, true);
    if (!container)
        return;
    ScrollState* s = state_at(rt, *container);
    if (!s)
        return;
    const double before = s->x;
    // A positive delta lowers the offset: from 30, a dx of 50 stops at 0. A negative max_x counts
    // as 0, which keeps the clamp's bounds in order.
    s->x = std::clamp(s->x - double(dx), 0.0, std::max(s->max_x, 0.0));
    s->momentum_x = 0;
    s->glide_x_active = false;
    s->user_scrolled = true;
    note_event(rt, [&] { return "wheel-x " + one_decimal(dx); });
    if (s->x != before)
        cancel_press_click(rt, *container);
}

} // namespace

double now(const RuntimeCore& rt) {
    if (rt.clock_origin)
        return std::chrono::duration<double>(rt.now() - *rt.clock_origin).count();
    return rt.time;
}

std::optional<std::size_t> scroller_at(const RuntimeCore& rt, float x, float y, bool horizontal) {
    for (std::size_t i = rt.nodes.size(); i-- > 0;)
        if (usable_scroller(rt, i, horizontal) && hit::node_contains(rt, i, x, y))
            return i;
    return std::nullopt;
}

bool wheel(RuntimeCore& rt, const WheelEvent& e) {
    WheelLock& lock = rt.scroll.wheel;
    // This runs before the fresh test below: it clears `ended_at` and sets `last_time` to now, so
    // a delta carried by the beginning event joins the gesture just begun instead of starting one
    // more.
    if (e.phase == 0)
        end_wheel_gesture(rt);
    // A delta that is no number (a broken device or script) counts as none: it must not reach
    // the offsets.
    const float dx = std::isfinite(e.delta.x) ? e.delta.x : 0.0f,
                dy = std::isfinite(e.delta.y) ? e.delta.y : 0.0f;
    const bool still = dx == 0 && dy == 0;
    // An ending event must pass even with no delta, because `ended_at` is set at the bottom.
    if (still && e.phase == 1)
        return false;
    const double t = now(rt);
    if (!still) {
        dismiss_tooltip(rt);
        clear_frame_lists(rt);
        const float on_axis = lock.axis == AXIS_HORIZONTAL ? dx : dy;
        // A new gesture starts after an end, after a pause (over 0.1 s for a mouse, 1 s for a
        // trackpad), or when a mouse delta has nothing on the locked axis: locked vertically, dx
        // 12 with dy 0 begins another. The numbers must match for that last case, as the axis
        // would otherwise be an older gesture's.
        const bool fresh = lock.ended_at || !lock.active ||
                           t - lock.last_time > (lock.trackpad ? TRACKPAD_GAP : MOUSE_GAP) ||
                           (!lock.trackpad && lock.lock_gesture == lock.gesture &&
                            lock.axis != AXIS_UNDECIDED && on_axis == 0);
        if (fresh)
            start_gesture(rt);
        lock.active = true;
        lock.last_time = t;
    }

    const bool queued = wheel_queued(rt, lock.gesture);
    std::vector<std::string> targets;
    bool direct = false;
    // The lock still describes an older gesture, so its axis and key say nothing about this event
    // and the region is looked up afresh. Once one event of a gesture is queued, later ones queue
    // too, or they would scroll ahead of it.
    if (lock.lock_gesture != lock.gesture) {
        targets = scroll::gesture_region_at(rt, e.point.x, e.point.y);
        direct = !queued && targets.empty();
    } else if (!lock.key) {
        if (!queued && lock.axis != AXIS_UNDECIDED) {
            direct = true;
        } else {
            targets = scroll::gesture_region_at(rt, e.point.x, e.point.y);
            direct = targets.empty() && !queued;
        }
    }
    // A latched handler leaves `direct` false and the targets empty: the action then goes to the
    // key that dispatch_wheel finds in the lock.
    if (direct) {
        on_wheel(rt, lock.gesture, e.point.x, e.point.y, dx, dy);
    } else {
        action::Wheel w;
        w.targets = std::move(targets);
        w.delta = e.delta;
        w.delta.x = dx;
        w.delta.y = dy;
        w.point = e.point;
        w.phase = e.phase;
        w.modifiers = e.modifiers;
        w.continued = lock.continued;
        w.precise = e.precise;
        w.gesture = lock.gesture;
        rt.actions.push(std::move(w));
    }
    // Set last, since the fresh test above reads it: any earlier, the ending event's own delta
    // would open a new gesture.
    if (e.phase == 2)
        lock.ended_at = t;
    return true;
}

void end_wheel_gesture(RuntimeCore& rt) {
    WheelLock& lock = rt.scroll.wheel;
    const double t = now(rt);
    const bool queued_this = wheel_queued(rt, lock.gesture);
    const bool queued_any = wheel_queued(rt, std::nullopt);
    bool had_target = false;
    if (lock.lock_gesture != lock.gesture)
        had_target = queued_this;
    else if (lock.axis != AXIS_UNDECIDED)
        had_target = true;
    else
        had_target = queued_this || lock.key.has_value();
    // A gesture that ended at 10.00 goes on at 10.04 but not at 10.06, and one that was itself
    // continued is not continued again.
    const bool continues =
        lock.ended_at && t - *lock.ended_at <= CONTINUE_GAP && !lock.continued && had_target;
    if (!continues) {
        ++lock.gesture;
        if (!queued_any) {
            lock.lock_gesture = lock.gesture;
            lock.axis = AXIS_UNDECIDED;
            lock.locked_x = false;
            lock.key.reset();
        }
    }
    lock.continued = continues;
    lock.trackpad = true;
    lock.active = true;
    lock.ended_at.reset();
    lock.last_time = t;
}

void note_wheel_gesture_end(RuntimeCore& rt) { rt.scroll.wheel.ended_at = now(rt); }

void on_wheel(RuntimeCore& rt, std::uint64_t gesture, float x, float y, float dx, float dy) {
    if (dx == 0 && dy == 0)
        return;
    WheelLock& lock = rt.scroll.wheel;
    lock.sync_gesture(gesture);
    const float on_axis = lock.axis == AXIS_HORIZONTAL ? dx : dy;
    if (lock.axis == AXIS_UNDECIDED || (!lock.trackpad && on_axis == 0)) {
        // Sideways needs both the larger dx and a horizontal scroller under the point. With dx 30
        // and dy 10 over a vertical list alone, the axis becomes vertical and the 10 scrolls it;
        // equal deltas are vertical too.
        const std::optional<std::size_t> sideways =
            std::fabs(dx) > std::fabs(dy) ? scroller_at(rt, x, y, true) : std::nullopt;
        if (sideways) {
            lock.axis = AXIS_HORIZONTAL;
            lock.locked_x = true;
            lock.locked_id = rt.nodes[*sideways].stamp;
        } else {
            lock.axis = AXIS_VERTICAL;
            lock.locked_x = false;
        }
    }
    if (lock.axis == AXIS_HORIZONTAL) {
        scroll_x_by(rt, x, y, dx);
        return;
    }
    if (dy != 0)
        wheel_scroll(rt, x, y, dy);
}

std::optional<double> wheel_scroll(RuntimeCore& rt, float x, float y, float dy) {
    note_scrolling(rt);
    clear_frame_lists(rt);
    const std::optional<std::size_t> c = scroller_at(rt, x, y, false);
    if (!c)
        return std::nullopt;
    ScrollState* s = state_at(rt, *c);
    if (!s)
        return std::nullopt;
    const double before = s->y;
    const double max = std::max(s->max_y, 0.0);
    s->y = std::clamp(s->y - double(dy), 0.0, max);
    s->momentum_y = 0;
    s->glide_y_active = false;
    s->user_scrolled = true;
    // Within half a unit of the end counts as the bottom: with max 500, 499.5 pins and 499 does
    // not. Scrolling away therefore unpins, and scrolling back pins again.
    s->pinned = types::scroll_mode(rt.nodes[*c]) == types::ScrollMode::StickToBottom && s->y >= max - 0.5;
    note_event(rt, [&] { return "wheel " + one_decimal(dy); });
    if (s->y != before)
        cancel_press_click(rt, *c);
    return s->y;
}

void on_fling(RuntimeCore& rt, float x, float y, float vx, float vy) {
    if (!std::isfinite(vx))
        vx = 0;
    if (!std::isfinite(vy))
        vy = 0;
    // Without a horizontal scroller the fling falls through to fling_scroll with vy alone, and vx
    // is dropped.
    if (std::fabs(vx) > std::fabs(vy)) {
        if (const auto c = scroller_at(rt, x, y, true)) {
            note_scrolling(rt);
            if (ScrollState* s = state_at(rt, *c)) {
                s->momentum_x = -vx;
                s->glide_x_active = false;
            }
            note_event(rt, [&] { return "fling-x " + shortest(vx); });
            if (vx != 0)
                cancel_press_click(rt, *c);
            return;
        }
    }
    fling_scroll(rt, x, y, vy);
}

void fling_scroll(RuntimeCore& rt, float x, float y, float vy) {
    note_scrolling(rt);
    clear_frame_lists(rt);
    const std::optional<std::size_t> c = scroller_at(rt, x, y, false);
    if (c) {
        if (ScrollState* s = state_at(rt, *c)) {
            s->momentum_y = -vy;
            s->pinned = false;
            s->glide_y_active = false;
        }
    }
    note_event(rt, [&] { return "fling " + shortest(vy); });
    if (c && vy != 0)
        cancel_press_click(rt, *c);
}

bool dispatch_wheel(RuntimeCore& rt, const action::Wheel& w, el_tx::Tx& cx) {
    WheelLock& lock = rt.scroll.wheel;
    const el::WheelEvent event{
        {w.delta.x, w.delta.y}, {w.point.x, w.point.y}, w.phase, w.modifiers, w.continued, w.precise};
    bool result = false;
    bool fallback = true;
    bool offer = true; // the targets are offered the event
    if (w.gesture != lock.lock_gesture) {
        lock.sync_gesture(w.gesture);
    } else if (lock.key) {
        offer = false;
        const std::string key = *lock.key;
        const std::uint8_t answer = scroll::deliver_wheel(rt, key, event, cx);
        // An answer of 2 lets go of the element and scrolls instead, without asking the targets.
        // Any other answer uses the event up, though only 1 is reported as taken.
        if (answer == 2) {
            lock.key.reset();
        } else {
            result = answer == 1;
            fallback = false;
        }
    }
    // Once an axis is chosen the gesture is scrolling, and the targets are no longer asked. Before
    // that, the first target to answer 1 is latched, so later events go straight to it and the
    // targets after it are passed over.
    if (offer && lock.axis == AXIS_UNDECIDED) {
        for (const std::string& key : w.targets) {
            if (scroll::deliver_wheel(rt, key, event, cx) == 1) {
                lock.key = key;
                result = true;
                fallback = false;
                break;
            }
        }
    }
    if (fallback)
        on_wheel(rt, w.gesture, w.point.x, w.point.y, w.delta.x, w.delta.y);
    // Once no event of this older gesture waits, nothing needs its lock, and it can be
    // synchronised with the newest number.
    if (w.gesture != lock.gesture && !wheel_queued(rt, w.gesture))
        lock.sync_gesture(lock.gesture);
    return result;
}

} // namespace quarn::runtime::scroll

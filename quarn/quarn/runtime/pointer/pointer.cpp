/*
 * Turns raw pointer input (buttons down and up, moves, leaving the window) into actions queued on
 * `rt.actions`, such as clicks, drags, focus changes, link activations and text presses. A press
 * stores a `HeldPress` under its element's path; moves and the release look that path up again
 * with `press_node`, so a press does not depend on a node index staying the same. The state lives
 * in `rt.pointer`: the position, one held press with its button, and a separate secondary press
 * that may overlap it. Both kinds of release first run their position through `on_pointer_moved`,
 * so hover and `over` are current before a click is decided. A pointer that leaves during a press
 * is only noted, and the leave is carried out at the release.
 */
#include "quarn/quarn/runtime/pointer/pointer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/check.hpp"
#include "quarn/quarn/el/drag_out.hpp"
#include "quarn/quarn/el/gestures.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/selection/context_menu.hpp"
#include "quarn/quarn/runtime/selection/points.hpp"
#include "quarn/quarn/runtime/selection/press.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::pointer {

namespace {

namespace a = action;

// The same reach the click series uses, so double clicks on elements and on window-drag regions
// tolerate the same wobble.
constexpr float SERIES_REACH = press_clicks::SERIES_REACH;

const el::Handlers* handlers(const Node& n) { return n.handlers.get(); }

bool has_drag(const Node& n) { return n.handlers && n.handlers->on_drag; }
bool has_drag_out(const Node& n) { return n.handlers && n.handlers->drag_out_provider; }
bool has_click(const Node& n) { return n.handlers && n.handlers->on_click; }
bool has_double_click(const Node& n) { return n.handlers && n.handlers->on_double_click; }

// Secure text is left out, so for focus, cursor and secondary clicks it behaves like an element
// without selectable text.
bool shows_selectable_text(const Node& n) { return n.text && n.text->selectable && !n.text->secure; }

// The first cursor set on node `i` or up its ancestors.
const cursor::Cursor* cursor_up_from(const RuntimeCore& rt, std::size_t i) {
    // Starts at the element itself, so its own cursor wins over one set on an ancestor.
    for (std::optional<std::size_t> j = i; j; j = types::parent_of(rt.nodes, *j)) {
        const el::Handlers* h = handlers(rt.nodes[*j]);
        if (h && h->cursor.tag != cursor::Cursor::None)
            return &h->cursor;
    }
    return nullptr;
}

// The predicate `cursor_at_pointer` hands to `hit::topmost_non_target`. A cursor inherited from an
// ancestor counts too.
bool asks_for_cursor(const RuntimeCore& rt, std::size_t i) { return cursor_up_from(rt, i) != nullptr; }

// Half open: in a viewport 800 wide, x = 799.5 is inside and x = 800 is outside.
bool inside_viewport(const RuntimeCore& rt, float x, float y) {
    return x >= 0 && y >= 0 && x < rt.viewport[0] && y < rt.viewport[1];
}

// The laid-out size, not the drawn one, to match `own_point`, which divides the drawn scale out.
a::Point node_size(const Node& n) { return {n.rect.width, n.rect.height}; }

// A square, not a circle: each axis is tested by itself, and the limit still counts as near.
bool near(const std::array<float, 2>& p, float x, float y) {
    return std::abs(x - p[0]) <= SERIES_REACH && std::abs(y - p[1]) <= SERIES_REACH;
}

// Dismisses the tooltip: a pending or shown one is suppressed until the pointer moves on.
void dismiss_tooltip(RuntimeCore& rt) {
    // With neither a key nor a shown tooltip there is nothing to dismiss, and `suppress` stays as
    // it was.
    if (rt.pointer.tooltip.key || rt.pointer.tooltip.shown) {
        rt.pointer.tooltip.suppress = true;
        rt.pointer.tooltip.shown = false;
        rt.pointer.tooltip.text.clear();
    }
}

void cancel_pending_drag_out(RuntimeCore& rt) {
    // The request is emptied before its end is queued, so one request gets at most one cancelled
    // `DragEnd` from here. A request already handed out by `take_drag_out` is no longer here to
    // cancel.
    if (auto r = std::exchange(rt.pointer.press.pending_drag_out, std::nullopt))
        rt.actions.push(a::DragEnd{std::move(r->key), a::drag_outcome::CANCELLED});
}

// The held press is passed in because at a release `press.held` is already empty. The button is
// still read from `press`, so a caller that has reset it must set `button` on the result. `offset`
// counts from the press position in the window: pressed at (100, 50) with the pointer now at (130,
// 45) gives (30, -5).
a::Drag drag_action(const RuntimeCore& rt, std::size_t i, const HeldPress& p, a::DragPhase phase, float x,
                    float y) {
    a::Drag d;
    d.key = p.key;
    d.button = rt.pointer.press.button;
    d.point = own_point(rt, i, x, y);
    d.size = p.size;
    d.start = p.start;
    d.offset = {x - rt.pointer.press.window_pos[0], y - rt.pointer.press.window_pos[1]};
    d.value = p.value;
    d.clicks = p.clicks;
    d.phase = phase;
    d.cancelled = p.cancelled;
    return d;
}

// Whether the element would take the drag itself: a drag-out provider takes it instead.
bool delivers_drag(const RuntimeCore& rt, const Node& n) {
    // The provider counts only while drag-out is enabled. With it disabled, an element that has
    // both handlers gets the ordinary drag.
    return has_drag(n) && !(rt.pointer.press.drag_out_enabled && has_drag_out(n));
}

// The content box's top left inside a text input's own coordinates.
a::Point content_inset(const Node& n) {
    // Without a layout cache the inset is zero, and text points count from the corner of the
    // element.
    if (!n.layout_cache)
        return {};
    const auto& l = *n.layout_cache;
    return {l.border.left + l.padding.left, l.border.top + l.padding.top};
}

// The input must be focusable or carry a `state_accessor`, and `focus::can_focus` must agree as
// well.
bool is_candidate_input(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    return n.input && ((n.focus && n.focus->focusable) || n.input->state_accessor) && focus::can_focus(rt, i);
}

// Focus on press: the element itself, the nearest ancestor that takes keys, or a blur. A
// focusable element that preserves focus on press (a button: the keyboard reaches it by Tab)
// takes none from the pointer and leaves it where it was, so the window's keys still act.
void focus_on_press(RuntimeCore& rt, std::size_t t) {
    const Node& target = rt.nodes[t];
    const bool target_focusable = target.focus && target.focus->focusable;
    const bool takes_press_focus = target_focusable && !target.focus->preserve_focus_on_press;
    const bool text_only = shows_selectable_text(target) && !target.input;
    bool blocked = false, keep = false;
    // Gathers two rules from the target upward: `blocked` stops every focus change, `keep` only
    // prevents the blur. An inert element or one outside the modal scope ends the walk, so flags
    // above it have no say.
    for (std::optional<std::size_t> i = t; i; i = types::parent_of(rt.nodes, *i)) {
        const Node& n = rt.nodes[*i];
        if (n.flags.inert || !hit::in_modal_scope(rt, *i))
            break;
        if (n.focus && n.focus->block_press)
            blocked = keep = true;
        if (n.focus && n.focus->preserve_focus_on_press)
            keep = true;
        // The target lies inside a text box wrapper but is not the input itself. The press then
        // leaves focus alone instead of blurring a field the user is working in.
        if (*i != t && input_for_press(rt, *i))
            keep = true;
    }
    std::optional<std::size_t> f;
    // The search for an ancestor runs only when the target is neither focusable nor plain
    // selectable text. A focusable target that preserves focus therefore passes the press to no
    // ancestor, and its `keep` flag leaves focus where it was.
    if (!target_focusable && !text_only) {
        for (auto i = types::parent_of(rt.nodes, t); i; i = types::parent_of(rt.nodes, *i)) {
            const Node& n = rt.nodes[*i];
            if (n.flags.inert || !hit::in_modal_scope(rt, *i))
                break;
            const bool takes_keys = (n.focus && (n.focus->key_handler || n.focus->focusable)) ||
                                    (n.input && n.input->state_accessor);
            if (takes_keys && focus::can_focus(rt, *i)) {
                f = i;
                break;
            }
        }
    }
    // `on_primary_down` must have set `press.link` before calling this: a press on a link changes
    // no focus.
    if (rt.pointer.press.link || blocked)
        return;
    if (takes_press_focus && !shows_selectable_text(target))
        rt.actions.push(a::Focus{std::string(target.path.view())});
    else if (f)
        rt.actions.push(a::Focus{std::string(rt.nodes[*f].path.view())});
    else if (!keep && rt.focus.key)
        rt.actions.push(a::Blur{});
}

// A press on a window-drag region: the window moves, or a double click there is the title
// bar's.
bool drag_region_press(RuntimeCore& rt, float x, float y, double at) {
    // This region has its own mark, apart from `last_click`. A double press clears it, so a third
    // quick press starts over: with an interval of 0.5 s, presses at 0.0, 0.2 and 0.4 s give Move,
    // TitleBarAction and Move.
    auto& r = rt.pointer.press.drag_region_click;
    const bool dbl = r && at - r->time <= rt.pointer.press.double_click_interval && near(r->point, x, y);
    if (dbl)
        r.reset();
    else
        r = PressMark{{}, at, {x, y}};
    // Only a request is left here. `on_primary_down` returns right after, so this press records no
    // `HeldPress` and starts no element drag.
    rt.pointer.press.window_drag_request =
        dbl ? window_requests::WindowDrag::TitleBarAction : window_requests::WindowDrag::Move;
    if (rt.focus.key)
        rt.actions.push(a::Blur{});
    return true;
}

} // namespace

double now(const RuntimeCore& rt) {
    // Without a clock origin the runtime's own time is used as it stands; otherwise the result is
    // in seconds since that origin.
    if (!rt.clock_origin)
        return rt.time;
    // The event's own time stamp while one is handled: a second press that waited behind a
    // long frame is still a double click.
    std::chrono::steady_clock::time_point at = rt.now();
    // The stamp is read as time since the steady clock's epoch. It must come from that clock, or
    // its difference to `clock_origin` means nothing.
    if (const auto t = input_time::current())
        at = std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::seconds(t->secs) + std::chrono::nanoseconds(t->nanos)));
    return std::chrono::duration<double>(at - *rt.clock_origin).count();
}

// Maps a window position into the element's own unscaled coordinates, from where it was drawn if
// that is known and from its layout rectangle otherwise. Drawn at x = 200 with a scale of 2, a
// pointer at x = 260 gives 30.
action::Point own_point(const RuntimeCore& rt, std::size_t i, float x, float y) {
    const Node& n = rt.nodes[i];
    // The painted list may be shorter than the node list, and an entry without any size counts as
    // not drawn. Both cases fall through to the layout rectangle.
    if (i < rt.paint.painted_rects.size()) {
        const geometry::Rect& d = rt.paint.painted_rects[i];
        if (d.width > 0 || d.height > 0) {
            const auto sc = rt.paint.screen_scales.find(n.stamp);
            // The lower bound keeps the division below finite for an element scaled down to
            // nothing.
            const float s = sc == rt.paint.screen_scales.end() ? 1.0f : std::max(sc->second, 0.0001f);
            // With turned layers, subtracting the drawn corner is not enough.
            // `node_rect_with_point` supplies both the rectangle and the point to compare with it.
            if (!rt.paint.turned_layers.empty()) {
                const hit::RectPoint p = hit::node_rect_with_point(rt, i, x, y);
                return {(p.x - p.rect.x) / s, (p.y - p.rect.y) / s};
            }
            return {(x - d.x) / s, (y - d.y) / s};
        }
    }
    return {x - n.rect.x, y - n.rect.y};
}

// Tries the index first, then scans all nodes. The scan matters when the index leads to an exiting
// element while a live one has the same path; exiting elements are never returned.
std::optional<std::size_t> press_node(const RuntimeCore& rt, std::string_view key) {
    if (const auto i = hit::indexed_node(rt, key); i && !hit::is_exiting(rt, *i))
        return i;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (rt.nodes[i].path.view() == key && !hit::is_exiting(rt, i))
            return i;
    return std::nullopt;
}

// Finds the input a press on node `i` addresses: the node itself, or the single input below it
// when the node has the role of a text box.
std::optional<std::size_t> input_for_press(const RuntimeCore& rt, std::size_t i) {
    const Node& n = rt.nodes[i];
    if (n.input)
        return is_candidate_input(rt, i) ? std::optional(i) : std::nullopt;
    if (!n.role || std::string_view(n.role) != "textbox")
        return std::nullopt;
    std::optional<std::size_t> found;
    // Only inputs that could take the press are counted, so one that cannot take focus does not
    // make the choice ambiguous.
    for (std::size_t j = 0; j < rt.nodes.size(); ++j) {
        if (!rt.nodes[j].input || !is_candidate_input(rt, j))
            continue;
        bool below = false;
        // Climbs from the input and stops as soon as it meets `i`. The input itself is not
        // compared, as the climb starts at its parent.
        for (auto up = types::parent_of(rt.nodes, j); up && !below; up = types::parent_of(rt.nodes, *up))
            below = *up == i;
        if (!below)
            continue;
        if (found)
            return std::nullopt; // two inputs: the press addresses neither
        found = j;
    }
    return found;
}

namespace {

// The node of the topmost hit entry containing the point; none when its id no longer resolves.
std::optional<std::size_t> topmost_node(const RuntimeCore& rt, float x, float y) {
    const auto& list = rt.hit.list;
    const bool turned = !rt.paint.turned_layers.empty();
    // Walks backward because the hit list runs from the lowest drawn element to the topmost.
    for (auto e = list.rbegin(); e != list.rend(); ++e) {
        const bool in =
            turned ? hit::hit_contains_turned(rt, e->id, e->rect, x, y) : e->rect.contains({x, y});
        if (!in)
            continue;
        const auto it = rt.id_index.find(e->id);
        // An entry whose id no longer resolves ends the search instead of letting the press fall
        // through to whatever lies beneath it.
        if (it == rt.id_index.end() || it->second >= rt.nodes.size())
            return std::nullopt;
        return it->second;
    }
    return std::nullopt;
}

} // namespace

// Sends the primary and secondary buttons to their own handlers and treats the others here.
// Returns whether an element took the press.
bool on_mouse_down(RuntimeCore& rt, action::Button button, float x, float y) {
    if (button.kind == action::ButtonKind::Primary)
        return on_primary_down(rt, x, y);
    if (button.kind == action::ButtonKind::Secondary)
        return on_secondary_down(rt, x, y);
    // One held press at a time: another button going down during a press is ignored, and not even
    // the position is updated.
    if (rt.pointer.press.held)
        return false;
    rt.pointer.inside = true;
    rt.pointer.x = x;
    rt.pointer.y = y;
    dismiss_tooltip(rt);
    // From the element under the point up to the first that takes this button.
    const auto bit = static_cast<std::uint8_t>(
        1u << std::min<std::uint16_t>(static_cast<std::uint16_t>(button.kind) - 2, 3));
    std::optional<std::size_t> target;
    // An exiting element ends the walk, while an inert one or one outside the modal scope is only
    // passed over in favour of its parent.
    for (std::optional<std::size_t> i = topmost_node(rt, x, y); i; i = types::parent_of(rt.nodes, *i)) {
        if (hit::is_exiting(rt, *i))
            break;
        const Node& n = rt.nodes[*i];
        const el::GestureHandlers* g = n.handlers ? el::gestures_of(*n.handlers) : nullptr;
        // `bit` is 1 for kind value 2, 2 for 3, 4 for 4 and 8 for 5 or more, so the highest kinds
        // share one bit. The element must have that bit in its mask and also a click or drag
        // handler to do something with the press.
        if (!n.flags.inert && hit::in_modal_scope(rt, *i) && g && (g->buttons & bit) != 0 &&
            (has_click(n) || has_drag(n))) {
            target = i;
            break;
        }
    }
    if (!target)
        return false;
    const Node& n = rt.nodes[*target];
    const a::Point own = own_point(rt, *target, x, y);
    Press& p = rt.pointer.press;
    // A press with another button breaks any primary series: primary, middle, primary in quick
    // succession is no double click.
    p.drag_out_armed = false;
    p.double_press = false;
    p.last_click.reset();
    rt.pointer.press_clicks.clear();
    p.window_pos = {x, y};
    p.time = now(rt);
    p.moved = false;
    p.scrolled = false;
    // The 1 is the click count: these buttons build no series, so each press counts as a first
    // one.
    p.held = HeldPress{std::string(n.path.view()), own, node_size(n), own, {}, 0, 1, 0, 0};
    p.button = button;
    p.over = true;
    if (has_drag(n)) {
        a::Drag d = drag_action(rt, *target, *p.held, a::DragPhase::Start, x, y);
        d.button = button;
        rt.actions.push(std::move(d));
    }
    return true;
}

bool on_mouse_up(RuntimeCore& rt, action::Button button, float x, float y) {
    if (button.kind == action::ButtonKind::Primary) {
        // The primary button comes up while another button holds the press. Only the position is
        // taken over; the held press goes on until its own button is released.
        if (rt.pointer.press.held && rt.pointer.press.button.kind != action::ButtonKind::Primary) {
            rt.pointer.inside = true;
            rt.pointer.x = x;
            rt.pointer.y = y;
            return false;
        }
        return on_pointer_released(rt, x, y);
    }
    if (button.kind == action::ButtonKind::Secondary)
        return on_secondary_up(rt, x, y);
    // A release ends only the press its own button began. Buttons of kind `Other` are told apart
    // by their number as well.
    if (!rt.pointer.press.held || rt.pointer.press.button.kind != button.kind ||
        (button.kind == action::ButtonKind::Other && rt.pointer.press.button.number != button.number))
        return false;
    return on_pointer_released(rt, x, y);
}

// The order of the steps matters: the modal gate comes before selection and focus, the link is
// stored before focus is decided, and an input takes the press before any focus change or drag.
bool on_primary_down(RuntimeCore& rt, float x, float y) {
    Press& p = rt.pointer.press;
    if (p.held && p.button.kind != action::ButtonKind::Primary) {
        rt.pointer.inside = true;
        rt.pointer.x = x;
        rt.pointer.y = y;
        return false;
    }
    // A drag-out request the window has not taken yet does not outlive the next press; its
    // listener gets the cancelled end.
    cancel_pending_drag_out(rt);
    rt.pointer.inside = true;
    rt.pointer.x = x;
    rt.pointer.y = y;
    // A press cuts into running motion: hover follows the pointer again.
    hover::interrupt_motion(rt);
    rt.focus.visible = false;
    dismiss_tooltip(rt);
    // Waiting hover records with `deliver` set are dropped by a press, the others stay in the
    // list.
    std::erase_if(rt.pointer.hover.delays, [](const HoverDelay& d) { return d.deliver; });
    // Holds until the pointer really changes position; `on_pointer_moved` clears it.
    p.still = true;
    rt.pointer.hover.withheld = false;
    const double at = now(rt);

    const std::optional<std::size_t> t = hit::hit_at(rt, x, y);
    // Worked out ahead of the modal gate, so that a press off every input clears the input's click
    // state even if the modal then stops it.
    const std::optional<std::size_t> input = t ? input_for_press(rt, *t) : std::nullopt;
    if (!input)
        rt.pointer.input_click.clear();
    // The modal gate: a press outside an open modal goes no further.
    if (rt.focus.modal_root && (!t || rt.nodes[*t].flags.inert || !hit::in_modal_scope(rt, *t))) {
        const std::size_t m = *rt.focus.modal_root;
        // The outside press is reported only when the modal asked for it, but it is swallowed
        // either way: no selection, focus change or new held press follows.
        if (m < rt.nodes.size() && rt.nodes[m].handlers &&
            rt.nodes[m].handlers->click_outside_mode == el::ClickOutside::Delivered)
            rt.actions.push(a::ClickOutside{std::string(rt.nodes[m].path.view())});
        return true;
    }
    // A press on selectable text starts or extends a selection; anything else ends it.
    selection::press_at(rt, t, x, y, at);
    // Empty space still blurs. The call above has already run, so the text selection has learned
    // of this press too.
    if (!t) {
        if (rt.focus.key)
            rt.actions.push(a::Blur{});
        return true;
    }
    const Node& n = rt.nodes[*t];
    const std::string key(n.path.view());
    // A draggable element takes the drag: no text selection starts under it.
    if (has_drag(n) || has_drag_out(n))
        rt.text_selection.selection.selecting = false;
    // The element's key is stored with the link, because the release must find both the same
    // element and the same link.
    if (const auto link = links::link_at(rt, *t, x, y))
        p.link = std::pair{key, *link};
    else
        p.link.reset();
    // The mark is used up by this press, and only a release that completes a single click sets a
    // new one. Four quick clicks therefore give two double clicks, not three.
    const std::optional<PressMark> last = std::exchange(p.last_click, std::nullopt);

    // The window moves only when the element has no other use for the press. Any click,
    // double-click, drag or drag-out handler, or an input, goes first.
    if (n.flags.window_drag && !has_click(n) && !has_double_click(n) && !has_drag(n) && !has_drag_out(n) &&
        !input)
        return drag_region_press(rt, x, y, at);

    p.window_pos = {x, y};
    const std::uint32_t clicks = rt.pointer.press_clicks.press(key, at, x, y, p.double_click_interval);
    // The time runs from press to press, since the mark keeps the time of the press and not of its
    // release. With an interval of 0.5 s, presses at 1.0 and 1.4 s pair up, while 1.0 and 1.6 s do
    // not.
    p.double_press = has_double_click(n) && last && last->key == key &&
                     at - last->time <= p.double_click_interval && near(last->point, x, y);
    p.time = at;
    p.moved = false;
    p.scrolled = false;

    if (input) {
        const Node& in = rt.nodes[*input];
        const std::string in_key(in.path.view());
        // With Shift held the press extends the selection instead of starting a series.
        const std::uint8_t count = rt.pointer.input_click.press(
            in_key, at, x, y, rt.keyboard.keys.modifiers.shift(), p.double_click_interval);
        const a::Point own = own_point(rt, *input, x, y);
        const a::Point inset = content_inset(in);
        // The point is measured from the content box: 30 from the left edge with a border of 1 and
        // a padding of 8 becomes 21. This branch returns before `focus_on_press`, so no `Focus` or
        // `Blur` is queued here for an input.
        rt.actions.push(a::TextPress{in_key, {own.x - inset.x, own.y - inset.y}});
        p.drag_out_armed = false;
        p.held = HeldPress{in_key, own, node_size(in), own, {}, 0, count, 0, 0};
        // An empty `Button` is the primary one, the same value `on_primary_up` passes.
        p.button = {};
        p.over = true;
        return true;
    }

    focus_on_press(rt, *t);

    const a::Point own = own_point(rt, *t, x, y);
    // Arms the drag-out only. The provider is asked in `on_pointer_moved` once the pointer has
    // gone past the threshold, which is 4 unless the element sets its own.
    p.drag_out_armed = p.drag_out_enabled && has_drag_out(n);
    p.drag_threshold = n.handlers && n.handlers->drag_threshold ? *n.handlers->drag_threshold : 4.0f;
    p.held = HeldPress{key, own, node_size(n), own, {}, 0, clicks, 0, 0};
    p.button = {};
    p.over = true;
    // While a drag-out is armed the ordinary drag is not started, so its handler never sees a drag
    // that the native one takes over.
    if (!p.drag_out_armed && has_drag(n))
        rt.actions.push(drag_action(rt, *t, *p.held, a::DragPhase::Start, x, y));
    return true;
}

bool on_primary_up(RuntimeCore& rt, float x, float y) { return on_mouse_up(rt, {}, x, y); }

bool on_pointer_released(RuntimeCore& rt, float x, float y) {
    Press& p = rt.pointer.press;
    // Saved because the move below clears the flag when the release is inside the viewport, and
    // the end of this method still needs it.
    const bool left = p.left_during_press;
    // Disarmed before the move below, so that the distance covered by the release itself cannot
    // start a drag-out.
    p.drag_out_armed = false;
    // A release at the position already known is no real movement, and no extra drag `Move` or
    // text press is queued for it.
    const bool real = !(rt.pointer.inside && rt.pointer.x == x && rt.pointer.y == y);
    bool changed = on_pointer_moved(rt, real, x, y);
    // A drag that selected text clicks nothing.
    const bool made_selection = selection::made_selection(rt);
    rt.text_selection.selection.selecting = false;
    const bool input_press = rt.pointer.input_click.end_press();
    std::optional<HeldPress> held = std::exchange(p.held, std::nullopt);
    // Nothing was held, for example after `cancel_press` or a started drag-out. No click follows,
    // but a leave that was put off may still be due.
    if (!held) {
        p.left_during_press = left;
        if (p.secondary)
            return changed;
    } else {
        changed = true;
        const a::Button button = std::exchange(p.button, a::Button{});
        // Runs after `held` is emptied, so hover is worked out for a pointer without a press.
        hover::recompute_hover(rt);
        const bool dbl = std::exchange(p.double_press, false);
        // Moving more than 4 on either axis breaks the click series, even if the pointer came back
        // before the release.
        if (p.moved)
            rt.pointer.press_clicks.clear();
        if (input_press) {
            p.over = false;
        } else if (const auto i = press_node(rt, held->key)) {
            const Node& n = rt.nodes[*i];
            // The end of a drag is queued ahead of a link or click and does not ask for `over`,
            // since a drag may end anywhere.
            if (has_drag(n) && !(p.drag_out_enabled && has_drag_out(n))) {
                a::Drag d = drag_action(rt, *i, *held, a::DragPhase::End, x, y);
                // `press.button` was reset above, so the button that really held the press is put
                // back into the action.
                d.button = button;
                rt.actions.push(std::move(d));
            }
            const auto link = std::exchange(p.link, std::nullopt);
            if (link && link->first == held->key && p.over) {
                // The release must be on the same link as the press. Sliding from one link to
                // another within the same text opens neither.
                if (const auto now_link = links::link_at(rt, *i, x, y); now_link && *now_link == link->second)
                    rt.actions.push(a::Link{held->key, link->second});
            }
            // `moved` is not asked here: a press that wanders and comes back to its element still
            // clicks. The double click below is stricter and needs a press that stayed put.
            if (has_click(n) && p.over && !made_selection)
                rt.actions.push(a::Click{held->key, button});
            if (!p.moved && has_double_click(n) && button.kind == action::ButtonKind::Primary && p.over &&
                now(rt) - p.time <= p.double_click_interval) {
                if (dbl)
                    rt.actions.push(a::DoubleClick{held->key});
                else
                    p.last_click = PressMark{held->key, p.time, p.window_pos};
            }
            p.over = false;
        }
        p.left_during_press = left;
        // While the secondary button is still down the leave is put off again; its release will
        // carry it out.
        if (p.held || p.secondary)
            return changed;
    }
    p.left_during_press = false;
    // The flag must be clear and no press held here, or `on_pointer_left` would only note the
    // leave once more. It stands first in the `||` so that it runs even when `changed` is already
    // true.
    if (left || (rt.pointer.inside && !inside_viewport(rt, x, y)))
        changed = on_pointer_left(rt) || changed;
    return changed;
}

// Ends an ordinary drag early with a cancelled `End`. Returns false and changes nothing for a text
// press in an input, for an element without a drag of its own, and when nothing is held.
bool cancel_press(RuntimeCore& rt) {
    Press& p = rt.pointer.press;
    if ((rt.pointer.input_click.pressing && rt.pointer.input_click.drag) || !p.held)
        return false;
    const auto i = press_node(rt, p.held->key);
    if (!i)
        return false;
    const Node& n = rt.nodes[*i];
    if (!has_drag(n) || (p.drag_out_enabled && has_drag_out(n)))
        return false;
    // With the pointer outside the window the drag ends where it began, which makes its offset (0,
    // 0).
    const float x = rt.pointer.inside ? rt.pointer.x : p.window_pos[0];
    const float y = rt.pointer.inside ? rt.pointer.y : p.window_pos[1];
    HeldPress held = *p.held;
    held.cancelled = 1;
    // Queued before the resets below, because `drag_action` still reads the button from `press`.
    // The later release finds nothing held and so clicks nothing.
    rt.actions.push(drag_action(rt, *i, held, a::DragPhase::End, x, y));
    p.held.reset();
    p.button = {};
    p.over = false;
    p.double_press = false;
    p.drag_out_armed = false;
    return true;
}

namespace {

// Where a node was drawn (or laid out).
geometry::Rect drawn_rect(const RuntimeCore& rt, std::size_t i) {
    if (i < rt.paint.painted_rects.size()) {
        // A drawn rectangle without any size counts as not drawn, and the layout rectangle stands
        // in, as in `own_point`.
        const geometry::Rect& d = rt.paint.painted_rects[i];
        if (d.width > 0 || d.height > 0)
            return d;
    }
    return rt.nodes[i].rect;
}

// The part of the element on screen: where it was drawn, cut to every scrolling ancestor it
// shows through and to the window.
geometry::Rect visible_part(const RuntimeCore& rt, std::size_t i) {
    geometry::Rect r = drawn_rect(rt, i);
    for (std::optional<std::uint64_t> at = rt.nodes[i].parent; at && *at < rt.nodes.size();
         at = rt.nodes[*at].parent) {
        // Only scrolling ancestors cut the rectangle; an element that sticks out of any other
        // parent keeps its full size.
        if (scroll_mode(rt.nodes[*at]) == ScrollMode::None)
            continue;
        r = r.intersect(drawn_rect(rt, *at));
    }
    const float x0 = std::clamp(r.x, 0.0f, rt.viewport[0]), y0 = std::clamp(r.y, 0.0f, rt.viewport[1]);
    // The far edges are clamped to no less than the near ones, so the size is never negative. In a
    // window 800 wide, an element from -20 to 60 gives x = 0 and width 60, and one from 900 to 950
    // gives x = 800 and width 0.
    const float x1 = std::clamp(r.right(), x0, rt.viewport[0]),
                y1 = std::clamp(r.bottom(), y0, rt.viewport[1]);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Past the threshold: the provider's item becomes the request the window takes. False when
// the element offers nothing, and the press goes on as an ordinary one.
bool start_drag_out(RuntimeCore& rt) {
    Press& p = rt.pointer.press;
    const auto i = p.held ? press_node(rt, p.held->key) : std::nullopt;
    if (!i || !has_drag_out(rt.nodes[*i]))
        return false;
    const el::AnyHandler provider = rt.nodes[*i].handlers->drag_out_provider;
    // The cast is unchecked: whatever is stored as `drag_out_provider` must be a handler of this
    // signature.
    const auto* typed = static_cast<const el::Handler<el::DragOutSig>*>(provider.get());
    std::optional<el::DragOutItem> item = typed->call(rt.state);
    if (!item || item->empty())
        return false;
    // The node is looked at again only after the provider has run, so no reference to it is held
    // across that call.
    const Node& n = rt.nodes[*i];
    std::string key(n.path.view());
    note_event(rt, [&] { return "drag-out " + key; });
    cancel_pending_drag_out(rt); // a newer drag replaces one the window never took
    rt.actions.push(a::DragStart{key});
    const geometry::Rect seen = visible_part(rt, *i);
    DragOutRequest r;
    r.key = std::move(key);
    r.item = std::make_shared<const el::DragOutItem>(std::move(*item)); // what `item_of` reads
    // The drag image covers only the part on screen, while `rect` below keeps the whole laid-out
    // element.
    r.image_origin = {seen.x, seen.y};
    r.image_size = {seen.width, seen.height};
    r.rect = n.rect;
    r.press_point = p.window_pos;
    p.pending_drag_out = std::move(r);
    // The native drag takes the pointer from here: the element's press is over.
    p.held.reset();
    p.over = false;
    return true;
}

} // namespace

// Takes in a position, updates hover and then the held press. `real` is false when a release
// repeats a known position: hover and `over` are still refreshed, but no drag `Move` or text press
// is queued. Returns whether anything changed.
bool on_pointer_moved(RuntimeCore& rt, bool real, float x, float y) {
    Press& p = rt.pointer.press;
    // A pointer coming in from outside counts as moved even at its old coordinates.
    const bool moved = !rt.pointer.inside || rt.pointer.x != x || rt.pointer.y != y;
    if (moved) {
        p.still = false;
        rt.pointer.hover.withheld = false;
        hover::interrupt_motion(rt);
    }
    rt.pointer.last_x = rt.pointer.x;
    rt.pointer.last_y = rt.pointer.y;
    rt.pointer.inside = true;
    rt.pointer.x = x;
    rt.pointer.y = y;
    // Back in the window while pressing: the leave noted earlier no longer applies.
    if (inside_viewport(rt, x, y))
        p.left_during_press = false;
    // Compared with the size at the end to tell whether any step here queued an action.
    const std::size_t queued = rt.actions.size();
    // Every element under the pointer that follows it hears the move, lowest drawn first.
    for (const HitEntry& e : rt.hit.list) {
        const bool in = rt.paint.turned_layers.empty() ? e.rect.contains({x, y})
                                                       : hit::hit_contains_turned(rt, e.id, e.rect, x, y);
        if (!in)
            continue;
        const auto it = rt.id_index.find(e.id);
        // An entry that no longer resolves is skipped and the rest still hear the move, unlike in
        // `topmost_node`, where it ends the search.
        if (it == rt.id_index.end() || it->second >= rt.nodes.size())
            continue;
        const Node& n = rt.nodes[it->second];
        if (n.handlers && n.handlers->on_pointer_move)
            rt.actions.push(
                a::PointerMove{std::string(n.path.view()), own_point(rt, it->second, x, y), {x, y}});
    }
    hover::update_hover_at(rt, x, y);
    if (!p.held)
        return moved || rt.actions.size() != queued;
    const float dx = x - p.window_pos[0], dy = y - p.window_pos[1];
    // Compares the straight distance, squared to spare the root, while `moved` further down takes
    // the larger axis. At (3, 3) with a threshold of 4, 18 is above 16 and the drag-out starts,
    // though the press does not count as moved yet.
    if (p.drag_out_armed && dx * dx + dy * dy > p.drag_threshold * p.drag_threshold) {
        p.drag_out_armed = false; // the provider is asked once per press
        if (start_drag_out(rt)) {
            // `start_drag_out` has already emptied `held`; with a press still held the leave would
            // only be noted.
            on_pointer_left(rt);
            return true;
        }
    }
    // Stays set until the next press, so returning to the start does not undo it.
    if (std::max(std::abs(dx), std::abs(dy)) > 4)
        p.moved = true;
    selection::extend_to(rt, x, y);
    if (rt.pointer.input_click.pressing) {
        if (real && rt.pointer.input_click.drag) {
            const std::string key = *rt.pointer.input_click.drag;
            std::optional<std::size_t> at;
            for (std::size_t i = 0; i < rt.nodes.size() && !at; ++i)
                if (rt.nodes[i].path.view() == key && rt.nodes[i].input && !hit::is_exiting(rt, i))
                    at = i;
            // `*at` is read right after, so this relies on `pointer_move` returning false when
            // told that the input is gone.
            if (rt.pointer.input_click.pointer_move(x, y, at.has_value())) {
                const a::Point own = own_point(rt, *at, x, y);
                const a::Point inset = content_inset(rt.nodes[*at]);
                rt.actions.push(a::TextPress{key, {own.x - inset.x, own.y - inset.y}});
            }
        }
        return true;
    }
    const auto i = press_node(rt, p.held->key);
    if (!i)
        return moved || rt.actions.size() != queued;
    const Node& n = rt.nodes[*i];
    const bool was_over = p.over;
    // Once the content has scrolled during the press, the press counts as off its element, and its
    // release does not click.
    if (p.scrolled) {
        p.over = false;
    } else {
        bool any = false, over = false;
        // An element may have several hit entries, and being inside one of them is enough.
        for (const HitEntry& e : rt.hit.list) {
            if (e.id != n.stamp)
                continue;
            any = true;
            if (rt.paint.turned_layers.empty() ? e.rect.contains({x, y})
                                               : hit::hit_contains_turned(rt, e.id, e.rect, x, y)) {
                over = true;
                break;
            }
        }
        // An element without any hit entry is tested by its layout rectangle instead, except when
        // the runtime is an overlay.
        if (!any && !rt.options.overlay)
            over = n.rect.x <= x && x < n.rect.right() && n.rect.y <= y && y < n.rect.bottom();
        p.over = over;
    }
    // Sent whether or not the pointer is still over the element: the drag belongs to the press
    // until it ends.
    if (real && delivers_drag(rt, n))
        rt.actions.push(drag_action(rt, *i, *p.held, a::DragPhase::Move, x, y));
    return moved || was_over != p.over || rt.actions.size() != queued;
}

bool on_pointer_left(RuntimeCore& rt) {
    // A held press keeps the pointer. The leave is only noted, and the last release carries it
    // out.
    if (rt.pointer.press.held || rt.pointer.press.secondary) {
        rt.pointer.press.left_during_press = true;
        return false;
    }
    const bool was_inside = rt.pointer.inside;
    rt.pointer.inside = false;
    rt.pointer.hover.key.reset();
    rt.pointer.press.left_during_press = false;
    const std::size_t queued = rt.actions.size();
    // Runs after `inside` is cleared, so the hovered set is worked out for a pointer that is gone.
    hover::recompute_hover(rt);
    // No pass follows paint while the pointer is out, and the one before paint waits for a
    // frame that builds nothing: the amounts head out now, over the tree on screen.
    const bool moved = rt.paint.current && hover::animate_hover(rt, 0);
    return was_inside || moved || rt.actions.size() != queued;
}

bool abandon_pointer(RuntimeCore& rt) {
    // The press goes first, because `on_pointer_left` puts the leave off for as long as anything
    // is held.
    const bool changed = abandon_press(rt);
    return on_pointer_left(rt) || changed;
}

bool abandon_press(RuntimeCore& rt) {
    // Comes before the resets, since it needs the held press to queue the cancelled end of a drag.
    // Whatever is still held afterwards is dropped without a click.
    bool changed = cancel_press(rt);
    if (rt.pointer.press.pending_drag_out) {
        cancel_pending_drag_out(rt);
        changed = true;
    }
    rt.pointer.press.drag_out_armed = false;
    rt.text_selection.selection.selecting = false;
    rt.pointer.input_click.clear();
    // Read before the two resets below, which would hide that a press was dropped.
    changed = changed || rt.pointer.press.held || rt.pointer.press.secondary;
    rt.pointer.press.held.reset();
    rt.pointer.press.secondary.reset();
    rt.pointer.press.over = false;
    return changed;
}

// Climbs from the topmost element to the nearest one with a secondary-click handler or a link
// under the point. Selectable text is only a fallback, the innermost one found: a selectable label
// inside a row with a handler gives the row. An exiting, inert or out-of-scope element ends the
// climb.
std::optional<std::string> secondary_target_at(const RuntimeCore& rt, float x, float y) {
    const std::optional<std::size_t> start = topmost_node(rt, x, y);
    std::optional<std::string> fallback;
    for (std::optional<std::size_t> i = start; i; i = types::parent_of(rt.nodes, *i)) {
        const Node& n = rt.nodes[*i];
        if (hit::is_exiting(rt, *i) || n.flags.inert || !hit::in_modal_scope(rt, *i))
            return fallback;
        if (n.handlers && n.handlers->on_secondary_click)
            return std::string(n.path.view());
        if (n.text && !n.text->links.empty() && links::link_at(rt, *i, x, y))
            return std::string(n.path.view());
        if (!fallback && shows_selectable_text(n) && !n.input)
            fallback = std::string(n.path.view());
    }
    return fallback;
}

bool on_secondary_down(RuntimeCore& rt, float x, float y) {
    rt.pointer.inside = true;
    rt.pointer.x = x;
    rt.pointer.y = y;
    hover::interrupt_motion(rt);
    rt.focus.visible = false;
    dismiss_tooltip(rt);
    // Kept apart from `held`, so a secondary press may begin and end while another button is still
    // down.
    Press& p = rt.pointer.press;
    p.secondary = secondary_target_at(rt, x, y);
    p.secondary_link.reset();
    if (p.secondary)
        if (const auto i = press_node(rt, *p.secondary))
            p.secondary_link = links::link_at(rt, *i, x, y);
    return p.secondary.has_value();
}

bool on_secondary_up(RuntimeCore& rt, float x, float y) {
    Press& p = rt.pointer.press;
    // Saved before the move below can clear it, as in `on_pointer_released`.
    const bool left = p.left_during_press;
    const bool real = !(rt.pointer.inside && rt.pointer.x == x && rt.pointer.y == y);
    bool changed = on_pointer_moved(rt, real, x, y);
    const std::optional<std::string> pressed = std::exchange(p.secondary, std::nullopt);
    const std::optional<std::size_t> pressed_link = std::exchange(p.secondary_link, std::nullopt);
    if (pressed) {
        changed = true;
        const std::optional<std::string> now_target = secondary_target_at(rt, x, y);
        // Like a click, this needs press and release to agree on the element; a release over
        // another target queues nothing.
        if (now_target && *now_target == *pressed) {
            const auto i = press_node(rt, *pressed);
            const auto link = i ? links::link_at(rt, *i, x, y) : std::nullopt;
            const a::Point own = i ? own_point(rt, *i, x, y) : a::Point{x, y};
            if (link) {
                // A release on a link answers only a press on that same link.
                if (pressed_link && *link == *pressed_link)
                    rt.actions.push(a::LinkSecondary{*pressed, *link, own});
            } else if (!pressed_link) {
                // Reached only when neither the press nor the release was on a link. Sliding off a
                // link onto plain text therefore does nothing.
                const auto live = selection::find_live_node(rt, *pressed);
                if (live && selection::takes_copy_menu(rt.nodes[*live]))
                    selection::open_copy_menu(rt, *live, x, y);
                else
                    rt.actions.push(a::SecondaryClick{*pressed, own, {x, y}});
            }
        }
    }
    // The other press still holds the pointer, so a leave waits for its release.
    if (p.held)
        return changed;
    p.left_during_press = false;
    if (left || (rt.pointer.inside && !inside_viewport(rt, x, y)))
        changed = on_pointer_left(rt) || changed;
    return changed;
}

cursor::Cursor cursor_at_pointer(const RuntimeCore& rt) {
    const float x = rt.pointer.x, y = rt.pointer.y;
    if (!rt.pointer.inside || !inside_viewport(rt, x, y))
        return cursor::Cursor::of(cursor::Cursor::Arrow);
    std::optional<std::size_t> e;
    // An element drawn over every target there that only asks for a cursor shows it, also under
    // elements that take no press and ask for none (a hover glow, say).
    std::optional<std::size_t> over;
    if (!rt.pointer.press.held) {
        over = hit::topmost_non_target(rt, x, y, asks_for_cursor);
        const auto top = hit::topmost_hit(rt, x, y);
        // Selectable text on top is chosen directly, so its cursor and links show even where
        // `hit_at` would pick another element.
        if (top && shows_selectable_text(rt.nodes[*top]) && !rt.nodes[*top].input)
            e = top;
        else
            e = hit::hit_at(rt, x, y);
    } else if (rt.text_selection.selection.selecting) {
        // During a press the cursor follows what was pressed, not what lies under the pointer, so
        // it does not flicker while dragging across other elements.
        e = selection::selecting_element(rt);
    } else if (const auto i = press_node(rt, rt.pointer.press.held->key);
               i && !rt.nodes[*i].flags.inert && hit::in_modal_scope(rt, *i)) {
        e = i;
    }
    if (!e && !over)
        return cursor::Cursor::of(cursor::Cursor::Arrow);
    if (e) {
        const Node& n = rt.nodes[*e];
        const bool own = n.handlers && n.handlers->cursor.tag != cursor::Cursor::None;
        // Only a cursor set on the input itself replaces the text cursor; one inherited from an
        // ancestor does not.
        if (!own && (n.input || (n.role && std::string_view(n.role) == "textbox")))
            return cursor::Cursor::of(cursor::Cursor::IBeam);
        if (!n.input && shows_selectable_text(n) && !rt.text_selection.selection.selecting &&
            links::link_at(rt, *e, x, y))
            return cursor::Cursor::of(cursor::Cursor::PointingHand);
    }
    // The element drawn over the targets is asked first, then the target itself. Each looks up its
    // own ancestors before the arrow is used.
    for (const std::optional<std::size_t> from : {over, e})
        if (const cursor::Cursor* c = from ? cursor_up_from(rt, *from) : nullptr)
            return *c;
    return cursor::Cursor::of(cursor::Cursor::Arrow);
}

// The cast matches what `start_drag_out` stores. The reference is good only while something still
// holds the request's item.
const el::DragOutItem& item_of(const DragOutRequest& r) {
    KESTRIN_ASSERT(r.item, "a drag-out request without its item");
    return *static_cast<const el::DragOutItem*>(r.item.get());
}

// Hands the request over and empties the slot, so a second call returns none and a later press can
// no longer cancel it here.
std::optional<DragOutRequest> take_drag_out(RuntimeCore& rt) {
    return std::exchange(rt.pointer.press.pending_drag_out, {});
}

} // namespace quarn::runtime::pointer

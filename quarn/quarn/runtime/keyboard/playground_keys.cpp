/*
 * Routes key presses while a playground is present and keeps its record of which pane, side, stage
 * or list, has the focus. A press enters through playground_keys, which offers it to the toggle
 * chord, the app's key callback, a focused slot, the filter field and at last the route's
 * navigate, whose answer carry_out turns into focus moves. The pane is worked out from the focused
 * element's ancestors and written to the route by note_focus, so a focus change made here is
 * paired with that call where the pane must follow. key_callback_state picks the state for the key
 * callback, and leave_playground gives Escape its step back out.
 */
#include "quarn/quarn/runtime/keyboard/playground_keys.hpp"

#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime::keys {

// Kept apart by name: the library's files may be compiled as one.
namespace playground_route {

using playground_controls::FocusArea;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using runtime::cx::KeyStep;

constexpr std::string_view SIDE_KEY = "playground-side";
constexpr std::string_view FILTER_KEY = "playground-filter";
constexpr std::string_view SLOT_PREFIX = "playground-slot-";

bool keyed(const Node& n, std::string_view key) { return n.key && *n.key == key; }

// The walk starts at the element itself, so the side column's own node counts as under it.
bool under_side(const RuntimeCore& rt, std::size_t i) {
    for (std::optional<std::size_t> at = i; at; at = types::parent_of(rt.nodes, *at))
        if (keyed(rt.nodes[*at], SIDE_KEY))
            return true;
    return false;
}

std::optional<std::size_t> focused(const RuntimeCore& rt) {
    if (!rt.focus.key)
        return std::nullopt;
    return hit::node_by_key(rt, *rt.focus.key);
}

runtime::cx::StateRef app_state(const RuntimeCore& rt) { return {rt.state.primary, rt.state.primary_vt}; }

// Only the primary state is swapped; the secondary one stays the window's own.
el::HandlerState with(const RuntimeCore& rt, runtime::cx::StateRef s) {
    return {s.data, s.vt, rt.state.secondary, rt.state.secondary_vt};
}

bool takes_text(const RuntimeCore& rt, std::optional<std::size_t> i) { return i && rt.nodes[*i].input; }

// The answer is true in every case, so a caller can return it as "key taken".
bool focus_first(RuntimeCore& rt, std::size_t i) {
    focus::set_focus(rt, std::string(rt.nodes[i].path.view()), true);
    return true;
}

std::vector<std::size_t> side_stops(const RuntimeCore& rt) {
    std::vector<std::size_t> stops;
    for (std::size_t i = 0; i < rt.nodes.size(); ++i)
        if (in_playground_side(rt, i))
            stops.push_back(i);
    return stops;
}

// Moves among the side column's stops by `step`, wrapping; from outside it, to the last
// (back) or the first. Focus that hovering put somewhere counts as outside: the keys start
// over from an end.
void cycle_side(RuntimeCore& rt, int step) {
    const std::vector<std::size_t> stops = side_stops(rt);
    if (stops.empty())
        return;
    const std::optional<std::size_t> at = rt.focus.from_hover ? std::nullopt : focused(rt);
    // This end is used when the focus is not among the stops; a match below replaces it.
    std::size_t next = step < 0 ? stops.size() - 1 : 0;
    // Only the sign of `step` counts. Adding the size before the modulo keeps the unsigned sum
    // from going below zero: with three stops, back from 0 gives (0 + 3 + 2) % 3 = 2, and forward
    // from 2 gives (2 + 3 + 1) % 3 = 0.
    for (std::size_t k = 0; k < stops.size(); ++k)
        if (at && stops[k] == *at)
            next = (k + stops.size() + (step < 0 ? stops.size() - 1 : 1)) % stops.size();
    focus_first(rt, stops[next]);
}

// Answers whether the press was taken, which is not whether focus moved: a step that finds nothing
// to focus still uses up the key.
bool carry_out(RuntimeCore& rt, KeyStep step) {
    switch (step.kind) {
    case KeyStep::Kind::Pass:
        return false;
    case KeyStep::Kind::Consumed:
        return true;
    case KeyStep::Kind::FocusSide:
        // Without a focusable key the focus stays, but the side column is the pane.
        if (const std::vector<std::size_t> stops = side_stops(rt); !stops.empty())
            focus_first(rt, stops.front());
        note_focus(rt, FocusArea::Side);
        return true;
    case KeyStep::Kind::ClearFocus:
        focus::set_focus(rt, std::nullopt, rt.focus.visible);
        note_focus(rt, FocusArea::List);
        return true;
    case KeyStep::Kind::FocusFilter:
        // An exiting element can still carry the filter's key, so it is passed over in favour of a
        // live one.
        for (std::size_t i = 0; i < rt.nodes.size(); ++i)
            if (keyed(rt.nodes[i], FILTER_KEY) && !hit::is_exiting(rt, i))
                return focus_first(rt, i);
        return true;
    case KeyStep::Kind::CycleSide:
        cycle_side(rt, step.step);
        return true;
    }
    return false;
}

} // namespace playground_route

// Null without a playground, so callers test it before use.
runtime::cx::KeyRoute* key_route(const RuntimeCore& rt) {
    return rt.playground ? rt.playground->keys : nullptr;
}

namespace playground_route {

// The side column wins over a stage that also holds the element.
FocusArea area_of(const RuntimeCore& rt, std::optional<std::size_t> i) {
    if (i && under_side(rt, *i))
        return FocusArea::Side;
    // With no element the loop does not run and the answer is the list, which is also what an
    // element outside both the side and a stage gets.
    for (std::optional<std::size_t> at = i; at; at = types::parent_of(rt.nodes, *at))
        if (rt.nodes[*at].key && runtime::cx::is_stage(*rt.nodes[*at].key))
            return FocusArea::Stage;
    return FocusArea::List;
}

} // namespace playground_route

playground_controls::FocusArea focus_area(const RuntimeCore& rt) {
    return playground_route::area_of(rt, playground_route::focused(rt));
}

void note_focus(RuntimeCore& rt, playground_controls::FocusArea area) {
    runtime::cx::KeyRoute* route = key_route(rt);
    if (!route)
        return;
    route->focus_label(rt.focus.key);
    // The old area has to be read before the new one is written, since state_changed is raised
    // only when the two differ.
    const playground_controls::FocusArea old = route->area();
    route->focus_area(area);
    if (area != old)
        rt.state_changed = true;
}

void sync_focus_area(RuntimeCore& rt) {
    runtime::cx::KeyRoute* route = key_route(rt);
    // Focus that hovering put on an element moves the label only: the pane stays.
    if (!route || !route->focus_label(rt.focus.key) || rt.focus.from_hover || !rt.focus.key)
        return;
    // A focus path that is no longer in the tree leaves the recorded area as it was.
    if (const std::optional<std::size_t> at = types::find_path(rt.nodes, *rt.focus.key))
        note_focus(rt, playground_route::area_of(rt, at));
}

void blur(RuntimeCore& rt) {
    focus::set_focus(rt, std::nullopt, true);
    note_focus(rt, playground_controls::FocusArea::List);
}

// The bounds test comes first because the later tests index the nodes.
bool in_playground_side(const RuntimeCore& rt, std::size_t i) {
    return i < rt.nodes.size() && focus::is_candidate(rt.nodes[i]) && focus::can_focus(rt, i) &&
           playground_route::under_side(rt, i);
}

// True means the press was taken and goes no further. The order matters: each stage sees only what
// the earlier ones declined.
bool playground_keys(RuntimeCore& rt, const quarn::keys::KeyEvent& event, bool repeat, el_tx::Tx& cx) {
    runtime::cx::KeyRoute* route = key_route(rt);
    if (!route)
        return false;
    // A held chord toggles once.
    if (route->toggle_chord(event)) {
        // A repeat of the chord is still taken, so holding it does not leak presses to later
        // handlers.
        if (!repeat)
            cx.toggle_playground();
        return true;
    }
    if (!route->open())
        return false;
    const runtime::cx::StateRef app = playground_route::app_state(rt);
    // The app's callback gets the press before the playground's own keys, run against the state
    // the route supplies in place of the window's primary one.
    if (!route->story_state_shown() && route->forwards_keys(app) && rt.keyboard.keys.key_callback) {
        if (const std::optional<runtime::cx::StateRef> st = route->input_state(app)) {
            const KeyCallback callback = rt.keyboard.keys.key_callback;
            if (callback(playground_route::with(rt, *st), event, cx))
                return true;
            // The callback declined the press, so a repeat request it may have left must not carry
            // over to the handlers that follow.
            cx.repeat_update = false;
        }
    }
    const playground_controls::FocusArea area = focus_area(rt);
    note_focus(rt, area);
    const std::optional<std::size_t> at = playground_route::focused(rt);
    const quarn::keys::KeyKind kind = event.key.kind();
    if (at && !playground_route::takes_text(rt, at) && !rt.focus.from_hover && rt.nodes[*at].key &&
        rt.nodes[*at].key->starts_with(playground_route::SLOT_PREFIX)) {
        // Modifiers are not looked at, so Shift-Tab leaves the slot just as Tab does. A key that
        // story_key declines falls through to the navigation below.
        if (kind == quarn::keys::KeyKind::Escape || kind == quarn::keys::KeyKind::Tab) {
            focus::set_focus(rt, std::nullopt, rt.focus.visible);
            note_focus(rt, playground_controls::FocusArea::List);
            return true;
        }
        if (route->story_key(event, cx))
            return true;
    }
    // With a modifier held the filter's special keys do not apply: Shift-Enter there reaches the
    // text test below and is left to the field.
    const bool bare = !event.mods.logo() && !event.mods.alt() && !event.mods.control() &&
                      !event.mods.command() && !event.mods.shift();
    if (at && playground_route::takes_text(rt, at) &&
        playground_route::keyed(rt.nodes[*at], playground_route::FILTER_KEY) && bare) {
        if (kind == quarn::keys::KeyKind::Down || kind == quarn::keys::KeyKind::Enter) {
            route->filter_pick(kind == quarn::keys::KeyKind::Enter, cx);
            focus::set_focus(rt, std::nullopt, true);
            return true;
        }
        if (kind == quarn::keys::KeyKind::Escape) {
            // Escape works in two steps: the first press empties a filter that has text, the next
            // one drops the focus.
            if (route->filter_has_text()) {
                route->clear_filter();
                rt.state_changed = true;
            } else {
                focus::set_focus(rt, std::nullopt, true);
            }
            return true;
        }
    }
    // Navigation must not see keys meant for a text field, or typing would move the focus.
    if (playground_route::takes_text(rt, at))
        return false;
    return playground_route::carry_out(rt, route->navigate(event, area, repeat, cx));
}

// Gives the window's own state while the playground is absent or closed, and none when the
// callback should not be run from here.
std::optional<el::HandlerState> key_callback_state(const RuntimeCore& rt) {
    runtime::cx::KeyRoute* route = key_route(rt);
    if (!route || !route->open())
        return rt.state;
    const runtime::cx::StateRef app = playground_route::app_state(rt);
    // When the route forwards keys, playground_keys is where the callback is tried, so no state is
    // offered here as well.
    if (route->story_state_shown() || route->forwards_keys(app))
        return std::nullopt;
    const std::optional<runtime::cx::StateRef> st = route->input_state(app);
    if (!st)
        return std::nullopt;
    return playground_route::with(rt, *st);
}

bool leave_playground(RuntimeCore& rt, const quarn::keys::KeyEvent& event, el_tx::Tx& cx) {
    runtime::cx::KeyRoute* route = key_route(rt);
    if (event.key.kind() != quarn::keys::KeyKind::Escape || event.mods.shift() || event.mods.logo() ||
        event.mods.alt() || event.mods.control() || !route || !route->open())
        return false;
    const playground_controls::FocusArea area = focus_area(rt);
    note_focus(rt, area);
    // From the side or a stage, the first Escape clears the focus and makes the list the pane; the
    // next finds no focus and closes the playground. With the list already the pane, one press
    // closes it.
    if (area != playground_controls::FocusArea::List && rt.focus.key) {
        focus::set_focus(rt, std::nullopt, true);
        note_focus(rt, playground_controls::FocusArea::List);
        return true;
    }
    cx.close_playground();
    return true;
}

} // namespace quarn::runtime::keys

#include "quarn/quarn/runtime/pointer/window_state.hpp"

#include <algorithm>
#include <variant>

#include "quarn/quarn/runtime/pointer/pointer.hpp"

namespace quarn::runtime::pointer {

namespace {

// A wheel gesture must not outlive the window's key status: the next event starts another.
void reset_wheel(RuntimeCore& rt) {
    scroll::WheelLock& w = rt.scroll.wheel;
    const std::uint64_t next = w.gesture + 1;
    const bool wheel_queued =
        std::any_of(rt.actions.entries().begin(), rt.actions.entries().end(),
                    [](const auto& e) { return std::holds_alternative<action::Wheel>(e.action); });
    // A queued wheel event still belongs to the gesture its lock names.
    if (!wheel_queued) {
        w.locked_x = false;
        w.locked_id = 0;
        w.key.reset();
        w.axis = scroll::AXIS_UNDECIDED;
        w.lock_gesture = next;
    }
    w.active = false;
    w.trackpad = false;
    w.continued = false;
    w.ended_at.reset();
    w.gesture = next;
}

// The program hears every modifier released and every hovered element left, once per loss
// of key status.
void clean_up_after_deactivation(RuntimeCore& rt) {
    rt.keyboard.keys.modifiers = {};
    rt.keyboard.keys.shift_held = false;
    if (rt.pointer.tooltip.shown) {
        rt.pointer.tooltip.shown = false;
        rt.pointer.tooltip.key.reset();
    }
    rt.pointer.hover.tooltip_wake.reset();
    rt.actions.push(action::KeyInput{std::nullopt, modifier_keys::ModifierChange::clear()});
}

void leave_hovered(RuntimeCore& rt) {
    rt.pointer.hover.delays.clear();
    rt.pointer.hover.withheld = true;
    rt.pointer.press.still = true;
    std::vector<std::string> hovered = std::move(rt.pointer.hover.hovered);
    rt.pointer.hover.hovered.clear();
    rt.pointer.hover.shown.clear();
    for (std::string& key : hovered)
        rt.actions.push(action::Hover{std::move(key), false});
}

// Whether `WindowFocus` is worth queueing: always before the first tree and while a rebuild is
// due anyway; else only when the root listens.
bool root_hears_window_focus(const RuntimeCore& rt) {
    if (rt.build_generation == 0 || rt.state_changed)
        return true;
    return !rt.nodes.empty() && rt.nodes[0].handlers && rt.nodes[0].handlers->on_window_focus;
}

} // namespace

bool set_window_active(RuntimeCore& rt, Activation& activation, bool active,
                       const std::function<void(bool)>& hook) {
    const std::size_t queued = rt.actions.size();
    bool changed = false;
    if (active)
        activation.deactivated = false;
    if (activation.active != active) {
        if (active && activation.active == false)
            rt.pointer.press.still = false;
        if (active)
            rt.pointer.hover.withheld = false;
        activation.active = active;
        if (hook) {
            hook(active);
            rt.state_changed = true;
        }
        if (!active) {
            changed = pointer::abandon_press(rt) || changed;
            rt.keyboard.keys.press_record.reset();
        }
        if (root_hears_window_focus(rt))
            rt.actions.push(action::WindowFocus{active});
        if (!active) {
            if (!activation.deactivated) {
                activation.deactivated = true;
                clean_up_after_deactivation(rt);
            }
            leave_hovered(rt);
        }
    }
    if (!active) {
        rt.pointer.input_click.clear();
        reset_wheel(rt);
    }
    return changed || rt.actions.size() != queued || rt.state_changed;
}

bool set_system_accent(RuntimeCore& rt, const accent::Accent& colours) {
    // Compared as floats: a report of the same colours must not rebuild every view.
    if (rt.accents == colours)
        return false;
    rt.accents = colours;
    rt.state_changed = true;
    return true;
}

} // namespace quarn::runtime::pointer

#include "quarn/quarn/host/input.hpp"

#include <utility>

#include "quarn/quarn/keys/map_key.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/scroll/wheel.hpp"

namespace quarn::host {

namespace {

thread_local std::optional<input_time::Instant> t_last_input;
// Whether the last key press was the system's auto-repeat: the text it types follows it.
thread_local bool t_key_repeat = false;

input_time::Instant minus_ms(input_time::Instant t, std::uint64_t ms) {
    const std::int64_t total = t.secs * 1'000'000'000 + t.nanos - std::int64_t(ms) * 1'000'000;
    const std::int64_t clamped = total < 0 ? 0 : total;
    return {clamped / 1'000'000'000, std::uint32_t(clamped % 1'000'000'000)};
}

} // namespace

input_time::Instant for_window_event(std::uint64_t event_ms, std::uint64_t uptime_ms,
                                     input_time::Instant now) {
    const input_time::Instant at =
        event_ms && event_ms <= uptime_ms ? minus_ms(now, uptime_ms - event_ms) : now;
    t_last_input = at;
    return at;
}

std::optional<input_time::Instant> last_input() { return t_last_input; }

bool key(runtime::RuntimeCore& rt, const quarn::keys::KeyInput& k, runtime::action::MenuCommand* menu) {
    namespace rk = runtime::keys;
    const quarn::keys::Modifiers flags = k.modifiers;
    if (k.pressed)
        t_key_repeat = k.repeat;
    // A release is only worth mapping when something may listen for it.
    std::optional<quarn::keys::KeyEvent> event;
    if (k.pressed || rt.keyboard.keys.has_key_up_handlers || !rt.actions.empty() || rt.state_changed)
        event = quarn::keys::map_key(k.logical, k.modifiers);
    // Plain typing's characters come once, as text input (which knows the shift level and
    // the input method); a key the window names carries only its physical press.
    if (k.pressed && k.code != quarn::keys::Code::Unidentified && event &&
        event->key.kind() == quarn::keys::KeyKind::Text && !event->mods.command() && !event->mods.control() &&
        !event->mods.logo())
        event.reset();
    if (k.code != quarn::keys::Code::Unidentified) {
        const char32_t base = quarn::keys::key_base(k).value_or(rk::NO_CHARACTER);
        runtime::action::MenuCommand command;
        if (menu && k.pressed && event)
            command = std::exchange(*menu, {});
        return rk::key_down_with_modifiers(
            rt, runtime::modifier_keys::ModifierChange::key(flags, k.pressed, k.repeat, k.code),
            std::move(event), base, std::move(command));
    }
    if (!event)
        return false;
    if (!k.pressed)
        return rk::key_up(rt, std::move(*event));
    if (k.repeat) {
        rt.actions.push(runtime::action::KeyPress{std::move(*event), 1});
        return true;
    }
    return rk::key_down(rt, std::move(*event));
}

bool text(runtime::RuntimeCore& rt, std::string_view s) {
    if (s.empty())
        return false;
    // Text the input method commits ends its composition.
    if (runtime::keys::ime_composing(rt)) {
        edit::ime::Commit c;
        c.text.assign(s);
        rt.actions.push(runtime::action::Ime{edit::ime::Ime{std::move(c)}});
        return true;
    }
    // A chord's character came with its key press (Ctrl+, is the press of Command ','); the
    // text the window system also sends for it is no typing. AltGr held as Ctrl+Alt still types.
    const quarn::keys::Modifiers& held = rt.keyboard.keys.modifiers;
    if ((held.command() || held.control()) && !held.alt())
        return false;
    // Typed characters come apart from their key (whose own press carried no text): as a
    // press of no physical key, with the modifiers held now, repeating when the key did.
    quarn::keys::KeyEvent event(quarn::keys::Key::text(s), rt.keyboard.keys.modifiers);
    if (t_key_repeat) {
        rt.actions.push(runtime::action::KeyPress{std::move(event), 1});
        return true;
    }
    return runtime::keys::key_down(rt, std::move(event));
}

bool composition(runtime::RuntimeCore& rt, std::string_view s,
                 std::optional<std::pair<std::uint32_t, std::uint32_t>> caret) {
    edit::ime::Preedit p;
    p.text.assign(s);
    if (caret) {
        p.has_cursor = true;
        p.cursor_start = std::min<std::uint32_t>(caret->first, static_cast<std::uint32_t>(s.size()));
        p.cursor_end = std::min<std::uint32_t>(std::max(caret->first, caret->second),
                                               static_cast<std::uint32_t>(s.size()));
    }
    rt.actions.push(runtime::action::Ime{edit::ime::Ime{std::move(p)}});
    return true;
}

bool wheel(runtime::RuntimeCore& rt, float dx, float dy, std::uint8_t phase) {
    if (!rt.pointer.inside)
        return false;
    // The window's x grows toward the right edge, the scroll delta's toward the left.
    runtime::scroll::WheelEvent w;
    w.delta = {-dx, dy};
    w.point = {rt.pointer.x, rt.pointer.y};
    w.phase = phase;
    w.modifiers = rt.keyboard.keys.modifiers;
    return runtime::scroll::wheel(rt, w);
}

bool modifiers(runtime::RuntimeCore& rt, quarn::keys::Modifiers m) {
    return runtime::keys::modifiers_changed(rt, runtime::modifier_keys::ModifierChange::state(m));
}

bool fn_key(runtime::RuntimeCore& rt, bool pressed) {
    return runtime::keys::key_down_with_modifiers(
        rt,
        runtime::modifier_keys::ModifierChange::key(rt.keyboard.keys.modifiers, pressed, false,
                                                    quarn::keys::Code::Fn),
        std::nullopt, runtime::keys::NO_CHARACTER);
}

void modifiers_at_press(runtime::RuntimeCore& rt, quarn::keys::Modifiers m) {
    runtime::keys::apply_modifier_state(rt, runtime::modifier_keys::ModifierChange::state(m));
}

bool pointer_moved(runtime::RuntimeCore& rt, float x, float y) {
    if (rt.pointer.inside && rt.pointer.x == x && rt.pointer.y == y)
        return false;
    return runtime::pointer::on_pointer_moved(rt, true, x, y);
}

bool pointer_left(runtime::RuntimeCore& rt) {
    rt.scroll.wheel.active = false; // the next wheel event starts a gesture of its own
    return runtime::pointer::on_pointer_left(rt);
}

bool button(runtime::RuntimeCore& rt, std::uint8_t button, bool pressed) {
    // The window system's numbers: 2 the middle button, 8 and 9 back and forward (SDL's 4 and
    // 5 for the extra buttons), anything else "other" with its number.
    runtime::action::Button b;
    switch (button) {
    case 2:
        b.kind = runtime::action::ButtonKind::Middle;
        break;
    case 4:
    case 8:
        b.kind = runtime::action::ButtonKind::Back;
        break;
    case 5:
    case 9:
        b.kind = runtime::action::ButtonKind::Forward;
        break;
    default:
        b.kind = runtime::action::ButtonKind::Other;
        b.number = button;
        break;
    }
    const float x = rt.pointer.x, y = rt.pointer.y;
    return pressed ? runtime::pointer::on_mouse_down(rt, b, x, y)
                   : runtime::pointer::on_mouse_up(rt, b, x, y);
}

} // namespace quarn::host

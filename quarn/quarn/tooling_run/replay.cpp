/*
 * Feeds script events one at a time into a runtime, as the calls a user's input would cause.
 * Replay::apply visits the event's kind, turns the script's keys and buttons into the runtime's
 * own types, and resolves a point only in branches that need one, from the caller's `at` or
 * through point_of. Two fields carry over between events: presses store press_point, which later
 * offsets are measured from, and a zero resize step stores resize_base, which later steps add to.
 * Events must therefore be applied in script order. An unknown element key, or an error returned
 * for a menu, dialog or shortcut, ends the run through args::die.
 */
#include "quarn/quarn/tooling_run/replay.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/utf8.hpp"
#include "quarn/quarn/el/gestures.hpp"
#include "quarn/quarn/el/handlers.hpp"
#include "quarn/quarn/runtime/frame/drop.hpp"
#include "quarn/quarn/runtime/frame/file_dialogs.hpp"
#include "quarn/quarn/runtime/frame/popups.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/scroll/gestures.hpp"
#include "quarn/quarn/runtime/scroll/wheel.hpp"
#include "quarn/quarn/tooling/args.hpp"

namespace quarn::tooling {

namespace {

namespace keys = runtime::keys;
using quarn::keys::Key;
using quarn::keys::KeyKind;

Key key_of(const LogicalKey& k) {
    switch (k.kind) {
    case LogicalKey::Kind::Named: {
        // The position in this table decides the KeyKind: entry i becomes KeyKind(i + 1), so
        // "Enter" gives 1, "Left" 4 and "ContextMenu" 14. The order must match the enumeration; an
        // entry added in the middle would shift every key after it.
        static constexpr std::string_view NAMED[] = {
            "Enter", "Backspace", "Delete", "Left",     "Right",  "Up",  "Down",
            "Home",  "End",       "PageUp", "PageDown", "Escape", "Tab", "ContextMenu"};
        for (std::size_t i = 0; i < std::size(NAMED); ++i)
            if (NAMED[i] == k.text)
                return Key::named(KeyKind(i + 1));
        // A name that is not in the table is not an error: it becomes a text key carrying that
        // name.
        return Key::text(k.text);
    }
    case LogicalKey::Kind::Function:
        return Key::function(k.function);
    case LogicalKey::Kind::ContextMenu:
        return Key::named(KeyKind::ContextMenu);
    case LogicalKey::Kind::Char:
        // A letter pressed with Command held is a command, as a window's keyboard gives it:
        // copy, cut, undo and select-all are commands, never typed text.
        if (!k.text.empty()) {
            // Reading starts at offset 0 and happens once, so only the first character of the text
            // makes the command.
            std::size_t at = 0;
            return Key::command(base::utf8::next(k.text, at));
        }
        // An empty Char has no character to decode and ends as a text key with empty text.
        break;
    case LogicalKey::Kind::Text:
        break;
    }
    return Key::text(k.text);
}

// The change carries the whole modifier state along with the key's own press, repeat and code. An
// event without a physical key clears the state instead.
runtime::modifier_keys::ModifierChange change_of(const PhysicalKey& p) {
    using runtime::modifier_keys::ModifierChange;
    if (!p)
        return ModifierChange::clear();
    return ModifierChange::key(p->mods, p->pressed != 0, p->repeat != 0, quarn::keys::Code(p->code));
}

// A press of a button other than the primary one is being tracked.
bool other_button_held(const runtime::RuntimeCore& rt) {
    return rt.pointer.press.held && rt.pointer.press.button.kind != runtime::action::ButtonKind::Primary;
}

// A script's button number (0 primary, 1 secondary, 2 middle, 3 back, 4 forward, others by
// number) as the runtime's button.
runtime::action::Button button_of(std::uint16_t n) {
    // The cast relies on ButtonKind numbering its first five kinds as scripts do. Those carry
    // number 0, while a higher one keeps its own: 3 gives {ButtonKind(3), 0} and 7 gives {Other,
    // 7}. Releases compare whole buttons, so 7 and 8 stay distinct.
    if (n <= 4)
        return {static_cast<runtime::action::ButtonKind>(n), 0};
    return {runtime::action::ButtonKind::Other, n};
}

} // namespace

bool wheel_handled(const runtime::RuntimeCore& rt) {
    // The scan ignores where the pointer is: one wheel handler anywhere in the modal scope is
    // enough to answer true.
    for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
        const runtime::Node& n = rt.nodes[i];
        if (!n.handlers || !runtime::hit::in_modal_scope(rt, i))
            continue;
        if (const el::GestureHandlers* g = el::gestures_of(*n.handlers); g && g->wheel)
            return true;
    }
    return false;
}

void script_scroll(runtime::RuntimeCore& rt, float x, float y, float dx, float dy) {
    // With dx 0 and no wheel handler, the step takes the direct path even when dy is 0 too. With a
    // handler, a (0, 0) step is dropped, so the handler never sees an empty event. A step with any
    // dx skips both checks: (5, 0) goes to the wheel whether or not anything handles it.
    if (dx == 0) {
        if (!wheel_handled(rt)) {
            runtime::scroll::wheel_scroll(rt, x, y, dy);
            return;
        }
        if (dy == 0)
            return;
    }
    runtime::scroll::WheelEvent w;
    w.delta = {dx, dy};
    w.point = {x, y};
    w.phase = 1;
    w.precise = false;
    runtime::scroll::wheel(rt, w);
}

std::array<float, 2> Replay::point_of(const Ev& e) const {
    if (const auto* p = std::get_if<ev::Point>(&e.target))
        return {p->x, p->y};
    if (const auto* k = std::get_if<ev::Key>(&e.target)) {
        // The key is looked up when the event is applied, so the point follows the element's place
        // at that moment. An unknown key ends the run, since there is no point to fall back on.
        const auto at = runtime::links::link_probe(rt, k->key);
        if (!at)
            args::die("script: no element with key " + k->key);
        return *at;
    }
    // Point and Key have returned by now; std::get would throw for any target other than a
    // PressOffset.
    const auto& offset = std::get<ev::PressOffset>(e.target);
    // Gestures without a position act where the pointer is.
    const bool at_pointer =
        std::holds_alternative<kind::ScrollStep>(e.kind) || std::holds_alternative<kind::Fling>(e.kind) ||
        std::holds_alternative<kind::Wheel>(e.kind) || std::holds_alternative<kind::Magnify>(e.kind) ||
        std::holds_alternative<kind::Rotate>(e.kind) || std::holds_alternative<kind::SmartMagnify>(e.kind);
    if (at_pointer) {
        // The offset itself is ignored for these kinds. With the pointer outside the window they
        // act at the origin.
        if (rt.pointer.inside)
            return {rt.pointer.x, rt.pointer.y};
        return {0, 0};
    }
    // A press at (100, 50) followed by an offset of (20, -5) gives (120, 45). Before any press the
    // base is (0, 0), so the offset is then the point itself.
    return {press_point[0] + offset.dx, press_point[1] + offset.dy};
}

void Replay::apply(const Ev& e, std::optional<std::array<float, 2>> at) {
    // Resolved on demand: kinds that have no place, such as focus or paste, never call it, so
    // their target cannot end the run. When `at` is given, the event's target is not looked at.
    const auto point = [&] { return at ? *at : point_of(e); };
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            namespace pointer = runtime::pointer;
            namespace scroll = runtime::scroll;
            // A mark leaves the runtime untouched.
            if constexpr (std::is_same_v<K, kind::Mark>) {
            } else if constexpr (std::is_same_v<K, kind::Focus>) {
                adapter.set_window_active(k.focused);
            } else if constexpr (std::is_same_v<K, kind::Reopen>) {
                // Calling an empty std::function would throw, so a program without the callback
                // skips the event.
                if (reopen)
                    reopen();
            } else if constexpr (std::is_same_v<K, kind::Menu>) {
                if (auto error = adapter.pick_menu(k.id))
                    args::die("script menu: " + *error);
            } else if constexpr (std::is_same_v<K, kind::PopupAnswer>) {
                if (auto error = runtime::finish_popup_menu(rt, k.id))
                    args::die("script pop-up menu: " + *error);
            } else if constexpr (std::is_same_v<K, kind::FileDialogAnswer>) {
                std::optional<std::vector<std::string>> paths;
                // Without a path the answer stays an empty optional, which is distinct from an
                // empty list; a path is sent as a list of one.
                if (k.path)
                    paths = std::vector<std::string>{*k.path};
                if (auto error = runtime::answer_file_dialog(rt, std::move(paths)))
                    args::die("script file dialog: " + *error);
            } else if constexpr (std::is_same_v<K, kind::Physical>) {
                // Only a press counts, so letting Escape go cancels nothing.
                const bool escape =
                    k.key && k.key->pressed && quarn::keys::Code(k.key->code) == quarn::keys::Code::Escape;
                // The modifier state is updated first, so it is current both for the cancel and
                // for the key. An Escape that cancels a press is used up there and returns before
                // the key is sent; otherwise one stroke would do both.
                keys::modifiers_changed(rt, change_of(k.key));
                if (escape && pointer::cancel_press(rt))
                    return;
                keys::key_down_with_modifiers(rt, change_of(k.key), std::nullopt, keys::NO_CHARACTER);
            } else if constexpr (std::is_same_v<K, kind::Chord>) {
                // A global shortcut's press reaches its handler, never the window's keys.
                if (auto error = adapter.press_shortcut(k.chord))
                    args::die("script shortcut: " + *error);
            } else if constexpr (std::is_same_v<K, kind::PointerMove>) {
                const auto p = point();
                pointer::on_pointer_moved(rt, true, p[0], p[1]);
            } else if constexpr (std::is_same_v<K, kind::PrimaryPress>) {
                const auto p = point();
                pointer::on_primary_down(rt, p[0], p[1]);
                // Stored after p is resolved, so a press that is itself given as an offset is
                // measured from the press before it.
                press_point = p;
            } else if constexpr (std::is_same_v<K, kind::PrimaryRelease>) {
                const auto p = point();
                // While another button's press is tracked, a primary release must not end it. Only
                // the pointer's position is updated, and the other press stays held until its own
                // release.
                if (other_button_held(rt)) {
                    rt.pointer.inside = true;
                    rt.pointer.x = p[0];
                    rt.pointer.y = p[1];
                } else {
                    pointer::on_pointer_released(rt, p[0], p[1]);
                }
            } else if constexpr (std::is_same_v<K, kind::SecondaryPress>) {
                const auto p = point();
                pointer::on_secondary_down(rt, p[0], p[1]);
                press_point = p;
            } else if constexpr (std::is_same_v<K, kind::SecondaryRelease>) {
                const auto p = point();
                pointer::on_secondary_up(rt, p[0], p[1]);
            } else if constexpr (std::is_same_v<K, kind::KeyPress>) {
                quarn::keys::KeyEvent event(key_of(k.key), k.mods);
                // A repeat is queued as an action directly and does not pass through key_down,
                // which handles first presses only.
                if (k.repeat)
                    rt.actions.push(runtime::action::KeyPress{std::move(event), 1});
                else
                    keys::key_down(rt, std::move(event));
            } else if constexpr (std::is_same_v<K, kind::KeyWithCode>) {
                const PhysicalKey physical = k.physical;
                // As for a physical key alone, the modifiers are brought up to date before the key
                // goes down. Here the logical key goes along, and Escape gets no cancel step of
                // its own.
                keys::modifiers_changed(rt, change_of(physical));
                keys::key_down_with_modifiers(rt, change_of(physical),
                                              quarn::keys::KeyEvent(key_of(k.key), k.mods),
                                              k.base ? *k.base : keys::NO_CHARACTER);
            } else if constexpr (std::is_same_v<K, kind::KeyRelease>) {
                keys::key_up(rt, quarn::keys::KeyEvent(key_of(k.key), k.mods));
            } else if constexpr (std::is_same_v<K, kind::Paste>) {
                // Pasted HTML is outside input: the paste handler sanitises it before use.
                runtime::action::Paste paste;
                paste.text.assign(k.content->text);
                // Without HTML the field stays unset, so a text-only paste differs from one with
                // empty HTML.
                if (k.content->html)
                    paste.html.emplace(*k.content->html);
                rt.actions.push(std::move(paste));
            } else if constexpr (std::is_same_v<K, kind::ScrollStep>) {
                const auto p = point();
                script_scroll(rt, p[0], p[1], k.dx, k.dy);
            } else if constexpr (std::is_same_v<K, kind::Fling>) {
                const auto p = point();
                // A purely vertical fling takes the list path and any sideways speed the general
                // one. Unlike a scroll step, wheel handlers are not checked here.
                if (k.vx == 0)
                    scroll::fling_scroll(rt, p[0], p[1], k.vy);
                else
                    scroll::on_fling(rt, p[0], p[1], k.vx, k.vy);
            } else if constexpr (std::is_same_v<K, kind::FileDrag>) {
                namespace drop = runtime::drop_dispatch;
                // The point is resolved for every phase, so even a Leave with an unknown element
                // key ends the run.
                const auto p = point();
                switch (k.phase) {
                case DragPhase::Hover:
                    // The pointer moves first, then the drag is told. The first hover finds no
                    // active drag and enters with the paths; later ones find it active and send
                    // only the point.
                    pointer::on_pointer_moved(rt, true, p[0], p[1]);
                    if (rt.pointer.drag.file_drag_active)
                        drop::drop_hover(rt, p);
                    else
                        drop::file_drag_enter(rt, k.paths, p);
                    break;
                case DragPhase::Drop:
                    drop::file_drop(rt, k.paths, p);
                    break;
                case DragPhase::Leave:
                    drop::file_drag_leave(rt);
                    break;
                }
            } else if constexpr (std::is_same_v<K, kind::Wheel>) {
                const auto p = point();
                scroll::WheelEvent w;
                w.delta = {k.dx, k.dy};
                w.point = {p[0], p[1]};
                // Phase, modifiers and precision come from the script here, where script_scroll
                // fills in fixed values and leaves the modifiers at their default.
                w.phase = std::uint8_t(k.phase);
                w.modifiers = k.mods;
                w.precise = k.precise;
                scroll::wheel(rt, w);
            } else if constexpr (std::is_same_v<K, kind::Magnify> || std::is_same_v<K, kind::Rotate>) {
                const auto p = point();
                el::TrackpadGesture g;
                g.point = {p[0], p[1]};
                g.phase = std::uint8_t(k.phase);
                // Both gestures share one struct, whose value holds a magnification delta or
                // degrees depending on the kind, so each must go to its matching entry.
                if constexpr (std::is_same_v<K, kind::Magnify>) {
                    g.value = k.delta;
                    runtime::scroll::on_pinch_gesture(rt, g);
                } else {
                    g.value = k.degrees;
                    runtime::scroll::on_rotation_gesture(rt, g);
                }
            } else if constexpr (std::is_same_v<K, kind::SmartMagnify>) {
                const auto p = point();
                runtime::scroll::on_double_tap_gesture(rt, p[0], p[1]);
            } else if constexpr (std::is_same_v<K, kind::OtherPress>) {
                const auto p = point();
                pointer::on_mouse_down(rt, button_of(k.button), p[0], p[1]);
                press_point = p;
            } else if constexpr (std::is_same_v<K, kind::OtherRelease>) {
                const auto p = point();
                // Buttons 0 and 1 follow the same rules as the primary and secondary releases
                // above. Any other button ends a press only if that same button is being tracked:
                // after a press of 3, a release of 4 does nothing.
                if (k.button == 0) {
                    if (other_button_held(rt)) {
                        rt.pointer.inside = true;
                        rt.pointer.x = p[0];
                        rt.pointer.y = p[1];
                    } else {
                        pointer::on_pointer_released(rt, p[0], p[1]);
                    }
                } else if (k.button == 1) {
                    pointer::on_secondary_up(rt, p[0], p[1]);
                } else if (rt.pointer.press.held && rt.pointer.press.button == button_of(k.button)) {
                    pointer::on_pointer_released(rt, p[0], p[1]);
                }
            } else if constexpr (std::is_same_v<K, kind::ResizeStep>) {
                // A (0, 0) step marks the start of a resize and takes the current viewport as its
                // base.
                if (k.dw == 0 && k.dh == 0)
                    resize_base = rt.viewport;
                // Steps are totals from the base, not increments. From 800 by 600, a step of (-50,
                // 20) gives 750 by 620, and a following (-100, 40) gives 700 by 640. Each side is
                // kept at 1 or more, so a dw of -900 gives a width of 1.
                adapter.set_viewport(
                    {std::max(resize_base[0] + k.dw, 1.0f), std::max(resize_base[1] + k.dh, 1.0f)},
                    rt.pixel_scale);
            }
        },
        e.kind);
}

} // namespace quarn::tooling

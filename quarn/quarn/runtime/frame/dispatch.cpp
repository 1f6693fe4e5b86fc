/*
 * Delivers one queued action to the code that should react to it and reports whether anything did.
 * The action's type picks a branch: many look up the live node by key and call one of its handler
 * slots, while others go to the focus, link, keyboard, scroll or drop modules. Handlers write
 * their requests into a context made for this one action, which is merged into the caller's at the
 * end. Before a handler runs, a reference to it is copied or moved out of the node or waiting
 * list, so the call does not depend on that place staying unchanged.
 */
#include "quarn/quarn/runtime/frame/dispatch.hpp"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/drop.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/keyboard/text_press.hpp"
#include "quarn/quarn/runtime/scroll/gestures.hpp"
#include "quarn/quarn/runtime/scroll/wheel.hpp"
#include "quarn/quarn/runtime/types/node_list.hpp"

namespace quarn::runtime {

namespace {

namespace a = action;

el::PointF pt(a::Point p) { return {p.x, p.y}; }
el::RectF rc(a::Frame r) { return {r.x, r.y, r.width, r.height}; }

// The handler record of the live node with this key, when it has one.
const el::Handlers* live_handlers(const RuntimeCore& rt, std::string_view key) {
    // A node without handlers gives null just like an unknown key, so callers need a single check.
    const auto i = hit::node_by_key(rt, key);
    return i ? rt.nodes[*i].handlers.get() : nullptr;
}

// The common delivery: the slot's handler of the live node with `key`, called with the state,
// the payload and (when it takes one) the context. A shared reference keeps the handler for the
// length of the call.
template <class Sig, class... Args>
bool deliver(RuntimeCore& rt, std::string_view key, el::HandlerFn<Sig> el::Handlers::*slot, Args&&... args) {
    const el::Handlers* h = live_handlers(rt, key);
    if (!h || !(h->*slot))
        return false;
    const el::HandlerFn<Sig> handler = h->*slot;
    // A handler that returns bool decides for itself whether the action was handled. One that
    // returns nothing counts as having handled it by being called.
    if constexpr (std::is_same_v<decltype(handler->call(rt.state, std::forward<Args>(args)...)), bool>)
        return handler->call(rt.state, std::forward<Args>(args)...);
    else
        handler->call(rt.state, std::forward<Args>(args)...);
    return true;
}

// Goes to the root element alone, node 0, so the handler has to sit on the outermost element of
// the view.
bool on_window_focus(RuntimeCore& rt, bool active, el_tx::Tx& cx) {
    // The key-press record is cleared on deactivation once key entry keeps one.
    if (rt.nodes.empty() || !rt.nodes[0].handlers || !rt.nodes[0].handlers->on_window_focus)
        return false;
    const el::HandlerFn<el::ActiveSig> handler = rt.nodes[0].handlers->on_window_focus;
    handler->call(rt.state, active, cx);
    return true;
}

// Looks for a handler in three places in turn: the live node, a leave remembered under this key,
// and, for a leave, a node still in the list though no longer live. An enter therefore cannot
// reach a leaving element through that last step.
bool on_hover(RuntimeCore& rt, const a::Hover& h, el_tx::Tx& cx) {
    el::HandlerFn<el::HoverSig> fallback;
    const auto it = std::find_if(rt.pointer.remembered_leaves.begin(), rt.pointer.remembered_leaves.end(),
                                 [&](const RememberedLeave& r) { return r.key == h.key; });
    // The remembered entry is taken out even when a live handler is then preferred, so it cannot
    // answer a later hover for the same key.
    if (it != rt.pointer.remembered_leaves.end())
        fallback = take_hover_handler(rt.pointer.remembered_leaves,
                                      static_cast<std::size_t>(it - rt.pointer.remembered_leaves.begin()));
    el::HandlerFn<el::HoverSig> handler;
    if (const el::Handlers* live = live_handlers(rt, h.key); live && live->on_hover)
        handler = live->on_hover;
    else if (fallback)
        handler = std::move(fallback);
    else if (!h.entered) {
        // A leaving element still hears its leave.
        if (const auto i = types::find_path(rt.nodes, h.key); i && rt.nodes[*i].handlers)
            handler = rt.nodes[*i].handlers->on_hover;
    }
    if (!handler)
        return false;
    handler->call(rt.state, h.entered, cx);
    return true;
}

// Refuses elements whose mode is not modal. The handler is copied first, then focus is cleared,
// then the handler is called, so it runs with focus already gone and whatever focus it asks for
// comes after the clearing.
bool on_click_outside(RuntimeCore& rt, const a::ClickOutside& c, el_tx::Tx& cx) {
    const el::Handlers* h = live_handlers(rt, c.key);
    if (!h || h->click_outside_mode == el::ClickOutside::NotModal || !h->on_click_outside)
        return false;
    const el::HandlerFn<el::ClickSig> handler = h->on_click_outside;
    focus::set_focus(rt, std::nullopt, rt.focus.visible);
    handler->call(rt.state, cx);
    return true;
}

// Serves single and double clicks, which differ in the slot, the wording of the note and the
// button. With a null button the context's button stays as it was.
bool on_click(RuntimeCore& rt, std::string_view key, el::HandlerFn<el::ClickSig> el::Handlers::*slot,
              std::string_view line, const a::Button* button, el_tx::Tx& cx) {
    const el::Handlers* h = live_handlers(rt, key);
    if (!h || !(h->*slot))
        return false;
    const el::HandlerFn<el::ClickSig> handler = h->*slot;
    note_event(rt, [&] { return std::string(line) + std::string(key); });
    if (button)
        cx.button = button->packed();
    handler->call(rt.state, cx);
    return true;
}

bool on_secondary_click(RuntimeCore& rt, const a::SecondaryClick& c, el_tx::Tx& cx) {
    const el::Handlers* h = live_handlers(rt, c.key); // a leaving node is no live node
    if (!h || !h->on_secondary_click)
        return false;
    const el::HandlerFn<el::PointSig> handler = h->on_secondary_click;
    note_event(rt, [&] { return "secondary press " + c.key; });
    handler->call(rt.state, pt(c.point), pt(c.window_point), cx);
    return true;
}

// A move marks the state as changed before the handler runs, so it counts as a change whatever the
// handler does. The start and the end leave that to the handler.
bool on_drag(RuntimeCore& rt, const a::Drag& d, el_tx::Tx& cx) {
    const el::Handlers* h = live_handlers(rt, d.key);
    if (!h || !h->on_drag)
        return false;
    const el::HandlerFn<el::DragSig> handler = h->on_drag;
    if (d.phase == a::DragPhase::Move)
        cx.state_changed = true;
    cx.button = d.button.packed();
    // The drag value carries over between phases. A start passes 0; later phases pass what the
    // previous call left in the record. If the handler sets the value to 40 at the start, the
    // first move begins with 40.
    el::DragRecord record{pt(d.point),
                          pt(d.size),
                          pt(d.start),
                          pt(d.offset),
                          d.phase == a::DragPhase::Start ? 0.0f : rt.pointer.drag_value,
                          d.clicks,
                          d.phase,
                          d.cancelled != 0,
                          d.offset.x};
    handler->call(rt.state, record, cx);
    rt.pointer.drag_value = record.value;
    // Moves are left out of the notes, so a drag appears as its start and its end however many
    // moves lie between.
    if (d.phase != a::DragPhase::Move)
        note_event(rt, [&] { return "drag " + std::string(drag_phase_name(d.phase)) + " " + d.key; });
    return true;
}

// Answers are matched by request number. An unknown number is reported as unhandled, while a known
// one with an empty handler still counts as handled.
bool on_request_result(RuntimeCore& rt, a::RequestResult& r, el_tx::Tx& cx) {
    auto& list = rt.pending_requests;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == r.request; });
    if (it == list.end())
        return false;
    // The handler is moved out and its entry erased before the call. It runs at most once, and it
    // may add requests to the list without disturbing an iterator still in use.
    auto handler = std::move(it->second);
    list.erase(it);
    if (handler)
        handler(rt.state, std::move(r.result), cx);
    return true;
}

bool on_file_dialog_result(RuntimeCore& rt, a::FileDialogResult& r, el_tx::Tx& cx) {
    auto& waiting = rt.records.file_dialogs.callbacks;
    const auto it =
        std::find_if(waiting.begin(), waiting.end(), [&](const auto& e) { return e.first == r.request; });
    if (it == waiting.end())
        return false;
    auto callback = std::move(it->second);
    waiting.erase(it);
    const auto* result = static_cast<const DialogResult*>(r.result.get());
    // The note is written before the callback, because the result is moved into that call. A null
    // result is noted as "error", the same as a failed one; otherwise a chosen result gives "path"
    // and the rest "cancel".
    note_event(rt, [&] {
        const char* what = !result || result->failed() ? "error" : result->chosen ? "path" : "cancel";
        return std::string("file-dialog:answer:") + what;
    });
    if (callback)
        callback(rt.state, std::move(r.result), cx);
    return true;
}

// Names the actions whose changes may be folded into a refresh of live text during key repeat.
// Types not listed here, such as pasted text or raw key input, keep their normal rebuild; add a
// type here if its handlers should take part.
bool folds(const a::Action& act) {
    return a::is<a::WindowFocus, a::PointerMove, a::HoverTarget, a::Hover, a::SelectionChange, a::Resize,
                 a::Rect, a::Click, a::DoubleClick, a::Link, a::LinkSecondary, a::SecondaryClick, a::Drag,
                 a::DragStart, a::DragEnd, a::KeyPress, a::KeyRelease, a::Wheel, a::Gesture>(act);
}

} // namespace

// The end phase leaves the switch and shares the final return, so a value outside the three also
// reads "Up".
std::string_view drag_phase_name(el::DragPhase phase) {
    switch (phase) {
    case el::DragPhase::Start:
        return "Down";
    case el::DragPhase::Move:
        return "Move";
    case el::DragPhase::End:
        break;
    }
    return "Up";
}

// An outcome code without a case of its own is reported as "Cancelled".
std::string_view drag_outcome_name(std::uint8_t outcome) {
    switch (outcome) {
    case a::drag_outcome::COPIED:
        return "Copied";
    case a::drag_outcome::MOVED:
        return "Moved";
    case a::drag_outcome::LINKED:
        return "Linked";
    default:
        return "Cancelled";
    }
}

// Erasing shifts the later entries down by one, so indexes and iterators into the list taken
// earlier must not be used afterwards. The index must be in range, which is asserted and not
// handled.
el::HandlerFn<el::HoverSig> take_hover_handler(std::vector<RememberedLeave>& leaves, std::size_t index) {
    KESTRIN_ASSERT(index < leaves.size(), "remembered hover leaves: index past the end");
    el::HandlerFn<el::HoverSig> handler = std::move(leaves[index].handler);
    leaves.erase(leaves.begin() + static_cast<std::ptrdiff_t>(index));
    return handler;
}

// The return value says whether the action was handled. Requests travel separately through the
// accumulated context, so a caller must look at both.
bool dispatch_action(RuntimeCore& rt, action::Action action, el_tx::Tx& accumulated) {
    el_tx::Tx cx = for_runtime(rt);
    const bool foldable = folds(action);
    bool result = false;
    // The action is visited by mutable reference because several branches move its key, event or
    // whole payload onward. Its contents should not be read after this call.
    std::visit(
        [&](auto& act) {
            using T = std::decay_t<decltype(act)>;
            if constexpr (std::is_same_v<T, a::WindowFocus>) {
                result = on_window_focus(rt, act.active, cx);
            } else if constexpr (std::is_same_v<T, a::Focus>) {
                // Counts as handled even when the key equals the current one or is empty.
                focus::set_focus(rt, std::move(act.key), false);
                result = true;
            } else if constexpr (std::is_same_v<T, a::HoverFocus>) {
                // A key moves focus and marks it as coming from the pointer. Without a key the
                // focus itself stays where it is: just the mark is removed, and the action counts
                // as handled if the mark was set.
                if (act.key) {
                    focus::set_focus(rt, std::move(act.key), false);
                    rt.focus.from_hover = true;
                    cx.state_changed = true;
                    result = true;
                } else {
                    result = std::exchange(rt.focus.from_hover, false);
                }
            } else if constexpr (std::is_same_v<T, a::ClickOutside>) {
                result = on_click_outside(rt, act, cx);
            } else if constexpr (std::is_same_v<T, a::PointerMove>) {
                result = deliver(rt, act.key, &el::Handlers::on_pointer_move, pt(act.point),
                                 pt(act.window_point), cx);
            } else if constexpr (std::is_same_v<T, a::HoverTarget>) {
                result = deliver(rt, act.key, &el::Handlers::on_hover_target, cx);
            } else if constexpr (std::is_same_v<T, a::Hover>) {
                result = on_hover(rt, act, cx);
            } else if constexpr (std::is_same_v<T, a::SelectionChange>) {
                result = deliver(rt, act.key, &el::Handlers::on_selection, act.content, act.had_selection,
                                 act.selecting, cx);
                // Set just when a handler took the action: if it asked for a selection of its own
                // in reply, that request is marked silent.
                if (result)
                    cx.select_silent = cx.select_request.has_value();
            } else if constexpr (std::is_same_v<T, a::ScrollAtEnd>) {
                // This handler takes no context, and neither do those for scrolling past, visible
                // rows and layout answers, so they cannot make requests through it.
                result = deliver(rt, act.key, &el::Handlers::on_scroll_end, act.at_end);
            } else if constexpr (std::is_same_v<T, a::ScrollPast>) {
                result = deliver(rt, act.key, &el::Handlers::on_scroll_past, act.past);
            } else if constexpr (std::is_same_v<T, a::VisibleRows>) {
                result = deliver(rt, act.key, &el::Handlers::on_visible_rows, act.first, act.end);
            } else if constexpr (std::is_same_v<T, a::Resize>) {
                result = deliver(rt, act.key, &el::Handlers::on_resize, rc(act.rect), cx);
            } else if constexpr (std::is_same_v<T, a::LayoutAnswer>) {
                result = deliver(rt, act.key, &el::Handlers::on_layout_read, rc(act.rect));
            } else if constexpr (std::is_same_v<T, a::Rect>) {
                result = deliver(rt, act.key, &el::Handlers::on_rect, rc(act.rect), cx);
            } else if constexpr (std::is_same_v<T, a::Click>) {
                // Single clicks pass their button on to the handler. The double click below passes
                // none.
                result = on_click(rt, act.key, &el::Handlers::on_click, "press ", &act.button, cx);
            } else if constexpr (std::is_same_v<T, a::DoubleClick>) {
                result = on_click(rt, act.key, &el::Handlers::on_double_click, "double press ", nullptr, cx);
            } else if constexpr (std::is_same_v<T, a::Link>) {
                result = links::activate_link(rt, act.key, static_cast<std::size_t>(act.link), cx);
            } else if constexpr (std::is_same_v<T, a::LinkSecondary>) {
                result = links::activate_link_secondary(rt, act.key, static_cast<std::size_t>(act.link),
                                                        pt(act.point), cx);
            } else if constexpr (std::is_same_v<T, a::SecondaryClick>) {
                result = on_secondary_click(rt, act, cx);
            } else if constexpr (std::is_same_v<T, a::Drag>) {
                result = on_drag(rt, act, cx);
            } else if constexpr (std::is_same_v<T, a::DragStart>) {
                result = deliver(rt, act.key, &el::Handlers::on_drag_start, cx);
            } else if constexpr (std::is_same_v<T, a::DragEnd>) {
                // Written before the lookup: a drag-out whose element went away still ends.
                note_event(rt, [&] {
                    return "drag-end " + std::string(drag_outcome_name(act.outcome)) + " " + act.key;
                });
                result = deliver(rt, act.key, &el::Handlers::on_drag_end, act.outcome, cx);
            } else if constexpr (std::is_same_v<T, a::RequestResult>) {
                result = on_request_result(rt, act, cx);
            } else if constexpr (std::is_same_v<T, a::FileDialogResult>) {
                result = on_file_dialog_result(rt, act, cx);
            } else if constexpr (std::is_same_v<T, a::KeyInput>) {
                result = keys::dispatch_key_input(rt, std::move(act), cx);
            } else if constexpr (std::is_same_v<T, a::KeyPress>) {
                result = keys::dispatch_key_press(rt, std::move(act.event), act.repeat != 0, cx);
            } else if constexpr (std::is_same_v<T, a::KeyRelease>) {
                result = keys::dispatch_key_release(rt, act.event, cx);
            } else if constexpr (std::is_same_v<T, a::Paste>) {
                result = keys::dispatch_paste(rt, std::move(act), cx);
            } else if constexpr (std::is_same_v<T, a::Wheel>) {
                result = scroll::dispatch_wheel(rt, act, cx);
            } else if constexpr (std::is_same_v<T, a::Gesture>) {
                result = scroll::deliver_gesture(rt, act, cx);
            } else if constexpr (std::is_same_v<T, a::Ime>) {
                result = keys::dispatch_ime(rt, std::move(act), cx);
            } else if constexpr (std::is_same_v<T, a::TextPress>) {
                result = keys::dispatch_text_press(rt, act, cx);
            } else if constexpr (std::is_same_v<T, a::Blur>) {
                // With nothing focused there is nothing to clear, and the action is reported as
                // unhandled.
                if (rt.focus.key) {
                    focus::set_focus(rt, std::nullopt, rt.focus.visible);
                    result = true;
                }
            } else if constexpr (std::is_same_v<T, a::FileDrag>) {
                result = drop_dispatch::dispatch_file_drag(rt, act, cx);
            } else {
                // Action types without a branch end here and count as unhandled, so a newly added
                // type compiles without a warning but does nothing until it gets one.
                result = false;
            }
        },
        action);

    // The mark is removed before the merge, so it does not reach the accumulated context. For a
    // type that does not fold, nothing else changes and the rebuild goes ahead.
    if (cx.repeat_update) {
        cx.repeat_update = false;
        if (foldable) {
            // A change under an automatic key repeat refreshes live text instead of rebuilding.
            cx.state_changed = false;
            cx.changed = false;
            cx.redraw = false;
            cx.frame_request.reset();
            // A key press handled under repeat raises the counter by one, asks for a live refresh
            // and returns false, so the caller does not treat it as a reason to rebuild. An
            // unhandled one loses its change flags too, but asks for no refresh.
            if (result) {
                ++rt.keyboard.repeat_updates;
                rt.live_refresh = true;
                result = false;
            }
        }
    }
    // Merged whatever the result is, so requests made by a handler that returned false are kept.
    quarn::action::merge(accumulated, std::move(cx));
    return result;
}

} // namespace quarn::runtime

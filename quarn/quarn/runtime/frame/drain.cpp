// The input phases of a frame step: the actions gathered into one ordered list, the drain
// that dispatches them one by one with the layout flushed before input that reads it, and the
// requests the handlers left, with the pointer handed to a waiting pop-up menu.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quarn/quarn/runtime/core/timers.hpp"
#include "quarn/quarn/runtime/frame/dispatch.hpp"
#include "quarn/quarn/runtime/frame/elements.hpp"
#include "quarn/quarn/runtime/frame/phases.hpp"
#include "quarn/quarn/runtime/frame/requests.hpp"
#include "quarn/quarn/runtime/frame/scroll_step.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/keyboard/caret.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/selection/requests.hpp"
#include "quarn/quarn/runtime/selection/selection_rects.hpp"
#include "quarn/quarn/runtime/selection/sync.hpp"

namespace quarn::runtime {

namespace {

// Actions that must find the layout current: modifier changes, file drags, keys, text input
// and pastes.
bool needs_layout(const action::Action& a) {
    return action::is<action::KeyInput, action::FileDrag, action::KeyPress, action::KeyRelease, action::Ime,
                      action::Paste>(a);
}
// Keys, input-method text and pastes: when one changes something while a text input has
// focus, its caret is kept in view after the drain.
bool edits_text(const action::Action& a) {
    return action::is<action::KeyInput, action::KeyPress, action::Ime, action::Paste>(a);
}
// Actions that may act on a pending selection request first.
bool takes_selection(const action::Action& a) {
    return action::is<action::KeyInput, action::VisibleRows, action::Resize, action::LayoutAnswer,
                      action::KeyPress>(a);
}
// Query actions: their answers change the layout's inputs without forcing a rebuild.
bool is_query(const action::Action& a) {
    if (action::is<action::VisibleRows, action::Resize, action::LayoutAnswer>(a))
        return true;
    if (const auto* rect = std::get_if<action::Rect>(&a))
        return !rect->moved;
    return false;
}

void note_handled(StepRun& run, bool changed) {
    if (changed) {
        run.handled = true;
        run.gathered |= step_plan::reason::HANDLED;
    }
}

void forward_playground_requests(RuntimeCore& rt, el_tx::Tx& cx) {
    if (cx.playground_requests.empty())
        return;
    if (rt.playground) {
        for (auto& r : cx.playground_requests)
            rt.playground_requests.push_back(std::move(r));
        rt.state_changed = true;
    }
    cx.playground_requests.clear();
    cx.skip_animation = true;
}

void queue_pending_drag_end(RuntimeCore& rt) {
    if (!rt.pointer.pending_drag_end)
        return;
    rt.actions.push_queued(
        {action::DragEnd{rt.pointer.pending_drag_end->key, rt.pointer.pending_drag_end->outcome},
         std::nullopt});
    rt.pointer.pending_drag_end.reset();
}

// Before input that reads the layout: the tree is brought up to date with what changed so far,
// and reveals asked meanwhile (focus moved, say) run on it.
void before_layout_input(RuntimeCore& rt, StateSide& side, StepRun& run) {
    forward_playground_requests(rt, run.cx);
    step_plan::Facts facts;
    facts.moment = step_plan::Moment::BeforeLayoutInput;
    facts.state_changed = rt.state_changed;
    facts.handled = run.handled;
    facts.gathered = run.gathered;
    facts.forced_relayout = rt.flags.forced_relayout;
    const step_plan::Plan plan = step_plan::decide(facts);
    if (plan.flush == step_plan::Flush::Rebuild) {
        flush(rt, side, run.cx, plan);
        run.gathered = 0; // that flush recorded them
    }
    if (!run.cx.reveals.empty()) {
        clear_frame_lists(rt);
        scroll_step::run_reveals(rt, run.cx.reveals, run.cx.skip_animation, [&] { measure_fresh(rt, side); });
        run.cx.reveals.clear();
    }
    run.handled = false;
}

// The pointer goes to a waiting pop-up menu: one last drag action for the dragged element,
// then the drag, the presses and the hover are let go.
void hand_pointer_to_popup(RuntimeCore& rt) {
    if (!rt.pointer.input_click.pressing && rt.pointer.drag.payload_key) {
        const std::string& key = *rt.pointer.drag.payload_key;
        for (std::size_t i = 0; i < rt.nodes.size(); ++i) {
            const Node& n = rt.nodes[i];
            if (!n.key || *n.key != key)
                continue;
            if (n.handlers && n.handlers->on_drag) {
                const float px = rt.pointer.inside ? rt.pointer.x : rt.pointer.last_x;
                const float py = rt.pointer.inside ? rt.pointer.y : rt.pointer.last_y;
                float x = px, y = py;
                if (const auto it = rt.paint.screen_rects.find(n.stamp); it != rt.paint.screen_rects.end()) {
                    const auto s = rt.paint.screen_scales.find(n.stamp);
                    const float scale =
                        std::max(s != rt.paint.screen_scales.end() ? s->second : 1.0f, 0.0001f);
                    x = (px - it->second[0]) / scale;
                    y = (py - it->second[1]) / scale;
                } else if (n.layout_cache) {
                    x = px - n.layout_cache->x;
                    y = py - n.layout_cache->y;
                }
                action::Drag up;
                up.key = key;
                up.point = {x, y};
                up.phase = action::DragPhase::End;
                rt.actions.push(std::move(up));
            }
            break;
        }
        rt.pointer.drag.payload_key.reset();
        rt.pointer.press_clicks.clear();
    }
    queue_pending_drag_end(rt);
    rt.pointer.press_clicks.clear();
    rt.pointer.input_click.clear();
    rt.pointer.drag.payload_key.reset();
    rt.pointer.drag.drop_target.reset();
    rt.pointer.inside = false;
    rt.pointer.hover.key.reset();
}

// While a pop-up menu waits, the pointer is handed to it and the hover actions that queued
// meanwhile are heard in this step; other actions wait for the next.
void hand_over_to_popup(RuntimeCore& rt, StepRun& run) {
    hand_pointer_to_popup(rt);
    if (rt.pointer.rejected_drop.ended) {
        rt.pointer.rejected_drop = {};
        rt.actions.push(action::FileDrag{action::FileDragStage::Left, {}, {}});
    }
    for (auto& e : rt.actions.take()) {
        if (action::is<action::Hover>(e.action)) {
            const auto hover_scope = input_time::scope(e.time);
            note_handled(run, dispatch_action(rt, std::move(e.action), run.cx));
        } else {
            rt.actions.push_queued(std::move(e));
        }
    }
    for (auto& u : run.cx.urls)
        run.urls.push_back(std::move(u));
    run.cx.urls.clear();
    apply_requests(rt, run.cx);
}

} // namespace

void gather_input(RuntimeCore& rt, StateSide& side, StepRun& run) {
    // The first actions of a window (its focus) find a tree.
    if (rt.apply_count == 0 &&
        std::any_of(rt.actions.entries().begin(), rt.actions.entries().end(),
                    [](const auto& e) { return action::is<action::WindowFocus>(e.action); }))
        measure_fresh(rt, side);
    // A drag-out no window took (a run without one, scripted input) ends here, not dropped.
    if (auto r = std::exchange(rt.pointer.press.pending_drag_out, std::nullopt))
        rt.actions.push(action::DragEnd{std::move(r->key), action::drag_outcome::CANCELLED});
    queue_pending_drag_end(rt);
    std::vector<action::DragEndRecord> ends = action::drain_queued_events(*rt.shared_events);
    run.input = action::order_drag_ends(rt.actions.take(), std::move(ends), rt.pointer.drag.open);
}

void drain(RuntimeCore& rt, StateSide& side, StepRun& run) {
    for (auto& entry : run.input) {
        const auto action_scope = input_time::scope(entry.time);
        // Read before the action is handed on.
        const bool text_edit = edits_text(entry.action);
        const bool hover_target = action::is<action::HoverTarget>(entry.action);
        if (needs_layout(entry.action))
            before_layout_input(rt, side, run);
        if (takes_selection(entry.action) && run.cx.select_request) {
            selection::apply_select_request(rt, *run.cx.select_request, run.cx.select_silent);
            run.cx.select_request.reset();
            run.cx.select_silent = false;
        }
        const bool query = is_query(entry.action);
        const bool changed = dispatch_action(rt, std::move(entry.action), run.cx);
        if (query) {
            run.answered = run.answered || changed;
        } else if (changed) {
            note_handled(run, true);
            if (text_edit && keys::focused_input(rt))
                rt.keyboard.caret.scroll_once = true;
        }
        answer_element_queries(rt, run.cx);
        run.hover_target_seen = run.hover_target_seen || hover_target;
    }
    run.input.clear();
}

void after_drain(RuntimeCore& rt, StepRun& run) {
    // Elements whose share of the selection changed hear it now, in this frame.
    for (action::SelectionChange& change : selection::sync_selection_state(rt))
        note_handled(run, dispatch_action(rt, action::Action{std::move(change)}, run.cx));
    run.urls = std::move(run.cx.urls);
    run.cx.urls.clear();
    apply_requests(rt, run.cx);
    if (!rt.popups.empty() &&
        (rt.pointer.inside || rt.pointer.drag.payload_key || rt.pointer.drag.drop_target))
        hand_over_to_popup(rt, run);
    frame::schedule_wakes(rt.timers, run.cx.timers, rt.time);
    // A caret that views look at and that the handlers moved builds the frame again.
    if (rt.keyboard.caret.ime_tracking && caret::sync_ime_caret(rt))
        rt.state_changed = true;
    if (!rt.layout_reads.reads.empty()) {
        if (scroll_step::moving(rt))
            rt.layout_reads.calm_frames = 0;
        // Reads that keep moving while nothing else changes stop being answered after four calm frames.
        if (rt.layout_reads.calm_frames < 4) {
            run.reads_answered = layout_read::answer_layout_reads(
                rt, std::exchange(rt.layout_reads.reads, {}), std::nullopt, false);
            run.reads_answered = selection::answer_selection_read(rt, rt.nodes, false) || run.reads_answered;
        }
    }
}

} // namespace quarn::runtime

#include "quarn/quarn/runtime/frame/step/step.hpp"

#include <algorithm>
#include <utility>

#include "base/timeline.hpp"
#include "quarn/quarn/headless/recorder.hpp"
#include "quarn/quarn/headless/video.hpp"
#include "quarn/quarn/runtime/caret/caret.hpp"
#include "quarn/quarn/runtime/dispatch/dispatch.hpp"
#include "quarn/quarn/runtime/dispatch/elements.hpp"
#include "quarn/quarn/runtime/finish/finish.hpp"
#include "quarn/quarn/runtime/finish/live.hpp"
#include "quarn/quarn/runtime/flights/text_flights.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/driver.hpp"
#include "quarn/quarn/runtime/frame/loop_clock.hpp"
#include "quarn/quarn/runtime/frame/step/requests.hpp"
#include "quarn/quarn/runtime/frame/step/scroll_step.hpp"
#include "quarn/quarn/runtime/frame/timers.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/keys/keys.hpp"
#include "quarn/quarn/runtime/keys/playground_keys.hpp"
#include "quarn/quarn/runtime/layout_read/layout_read.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/scroll/sticky.hpp"
#include "quarn/quarn/runtime/selection/requests.hpp"
#include "quarn/quarn/runtime/selection/sync.hpp"
#include "quarn/quarn/runtime/selection_rects/selection_rects.hpp"
#include "quarn/quarn/runtime/types/node_path.hpp"

namespace quarn::runtime {

namespace {

namespace kinds = action::kind;

// Actions that must find the layout current: modifier changes, file drags, keys, text input
// and pastes.
bool needs_layout(std::size_t kind) {
    return kind == 1 || kind == 23 || kind == 24 || kind == 25 || kind == 28 || kind == 29;
}
// Keys, input-method text and pastes: when one changes something while a text input has
// focus, its caret is kept in view after the drain.
bool edits_text(std::size_t kind) { return kind == 1 || kind == 24 || kind == 28 || kind == 29; }
// Actions that may act on a pending selection request first.
bool takes_selection(std::size_t kind) { return kind == 1 || (kind >= 11 && kind <= 13) || kind == 24; }
// Query actions: their answers change the layout's inputs without forcing a rebuild.
bool is_query(const action::Action& a) {
    const std::size_t k = action::kind_of(a);
    if (k >= 11 && k <= 13)
        return true;
    if (k == 14)
        return !std::get<action::kind::RECT>(a).moved;
    return false;
}

bool scroll_moving(const RuntimeCore& rt) { return scroll_step::moving(rt); }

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

void measure(RuntimeCore& rt, StateSide& side, el_tx::Tx& cx) {
    ++rt.counters.measures;
    // Focus may have moved by a click or a handler: the playground's panes show where it is.
    keys::sync_focus_area(rt);
    rt.focus.build = rt.focus.key;
    side.measure(rt, cx);
    scroll_step::after_measure(rt);
    finish::subscribe_live_sources(rt);
    // A new tree: the modal scope and the focus it traps follow it; then the focus handlers
    // asked for.
    focus::update_modal_scope(rt);
    focus::keep_modal_focus(rt);
    focus::apply_focus_requests(rt);
    focus::note_focused_rows(rt);
}

// Layout brought up to date in the middle of the step, with the reasons that caused it.
void flush(RuntimeCore& rt, StateSide& side, el_tx::Tx& cx, std::uint16_t reasons) {
    // Text flights launch while the tree the user sees still stands.
    flights::launch_text_flights(rt, cx);
    if (rt.forced_relayout) {
        cx.skip_animation = true;
        cx.reset = true;
    }
    rt.no_animation = rt.no_animation || cx.reset;
    // Places to keep are taken where they were drawn, before the new tree moves them.
    scroll::update_sticky(rt, cx.keep_in_place);
    rt.rebuild_reasons |= reasons;
    measure(rt, side, cx);
    scroll::apply_scroll_requests(rt, [&] {
        el_tx::Tx fresh;
        measure(rt, side, fresh);
    });
}

// The pointer goes to a waiting pop-up menu: one last drag action for the dragged element,
// then the drag, the presses and the hover are let go.
void hand_pointer_to_popup(RuntimeCore& rt) {
    if (!rt.input_click.pressing && rt.drag.payload_key) {
        const std::string& key = *rt.drag.payload_key;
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
                up.phase = action::drag_phase::UP;
                rt.actions.push(std::move(up));
            }
            break;
        }
        rt.drag.payload_key.reset();
        rt.press_clicks.clear();
    }
    if (rt.pending_drag_end) {
        rt.actions.push_queued(
            {action::DragEnd{rt.pending_drag_end->key, rt.pending_drag_end->outcome}, std::nullopt});
        rt.pending_drag_end.reset();
    }
    rt.press_clicks.clear();
    rt.input_click.clear();
    rt.drag.payload_key.reset();
    rt.drag.drop_target.reset();
    // Wheel (26) and gesture (27) actions both mean a gesture is under way.
    const bool gesture_queued =
        std::any_of(rt.actions.entries().begin(), rt.actions.entries().end(), [](const auto& e) {
            const std::size_t k = action::kind_of(e.action);
            return k == kinds::WHEEL || k == kinds::GESTURE;
        });
    ++rt.gesture.generation;
    if (gesture_queued) {
        rt.gesture.x = 0;
        rt.gesture.y = 0;
    } else {
        rt.gesture = GestureRecord{rt.gesture.generation, rt.gesture.generation, 0, 0, 2};
    }
    rt.pointer.inside = false;
    rt.hover.key.reset();
    // The hovered set and its delays are recomputed here once hover lands.
}

std::string row_key_path(std::string_view list_key, std::string_view row) {
    std::string out;
    for (const std::string_view seg : types::keyed_segments(list_key)) {
        out.append(seg);
        out.push_back('/');
    }
    out.append(row);
    return out;
}

} // namespace

bool step_frame(RuntimeCore& rt, StateSide& side, double step, double catch_up, double regular) {
    ++rt.counters.steps;
    base::timeline::mark("frame: step");
    // ---- start ----
    const auto input_scope = input_time::scope(std::nullopt);
    bool woken = rt.live.enabled && rt.live.wake && rt.live.wake->take_pending();
    // Fonts chosen since the last step are taken up here once the font code lands.
    for (auto& [key, entry] : rt.virtual_lists)
        entry.frame_mark = false;
    el_tx::Tx cx = std::exchange(rt.tx, el_tx::Tx{});
    rt.no_animation = false;
    rt.rebuild_reasons = 0; // this step's flushes say why they ran
    const std::uint32_t shapings_before = rt.text->shaping_counter();

    // ---- clocks ----
    if (!rt.clock_origin) {
        rt.time += step;
        video::headless_frame(rt.time);
        recorder::headless_frame(rt.time);
        if (rt.live.enabled && rt.live.wake)
            woken = rt.live.wake->take_pending() || woken;
    } else {
        rt.time = std::chrono::duration<double>(rt.now() - *rt.clock_origin).count();
    }
    if (rt.scene_wake && !rt.another_frame) {
        const double remaining = std::max(rt.scene_wake->deadline - rt.time, 0.0) * rt.time_scale;
        const double lag =
            rt.scene_wake->scene_time - remaining - rt.scene_time - (catch_up + regular) * rt.time_scale;
        if (lag > 0) {
            rt.scene_time += lag;
            rt.scene.set_time(rt.scene_time);
        }
        if (rt.time >= rt.scene_wake->deadline)
            rt.scene_wake.reset();
    }
    if (catch_up > 0) {
        const double d = catch_up * rt.time_scale;
        rt.scene_time += d;
        rt.scene.set_time(rt.scene_time);
        rt.catch_up_scroll += static_cast<float>(d);
        scroll_step::advance(rt, d);
        // Grow tracks and content slides take `d` at once here once they land.
    }
    rt.pending_scene_advance = regular * rt.time_scale;
    frame::compensate_clock_drift(rt.drift, rt.time, rt.time_scale, rt.scene_time + rt.pending_scene_advance,
                                  rt.scene.store, rt.loop_clocks);

    // ---- timers and hover delays ----
    const bool fired_alone = rt.timer_wake.frame_polled(frame::timer_due(rt.timers, rt.time));
    frame::drop_due(rt.timers, rt.time);
    if (!rt.hover.delays.empty())
        hover::apply_due(rt);

    // ---- hooks ----
    bool handled = false;
    std::uint16_t gathered = 0;
    if (rt.tick_hook && !fired_alone) {
        el_tx::Tx t = for_runtime(rt);
        handled = rt.tick_hook(rt.state, t, rt.time);
        if (handled)
            gathered |= reason::HOOKS;
        quarn::action::merge(cx, std::move(t));
    }
    if (rt.playground && rt.playground->frame && !fired_alone) {
        el_tx::Tx t = for_runtime(rt);
        if (rt.playground->frame(rt.state, rt.playground_requests, t, rt.time)) {
            handled = true;
            gathered |= reason::HOOKS;
        }
        quarn::action::merge(cx, std::move(t));
    }

    // ---- input ----
    if (rt.apply_count == 0 &&
        std::any_of(rt.actions.entries().begin(), rt.actions.entries().end(),
                    [](const auto& e) { return action::kind_of(e.action) == kinds::WINDOW_FOCUS; })) {
        el_tx::Tx fresh;
        measure(rt, side, fresh);
    }
    // Virtual-list windows are recomputed here once virtual stacks land.
    // A drag-out no window took (a run without one, scripted input) ends here, not dropped.
    if (auto r = std::exchange(rt.press.pending_drag_out, std::nullopt))
        rt.actions.push(action::DragEnd{std::move(r->key), action::drag_outcome::CANCELLED});
    if (rt.pending_drag_end) {
        rt.actions.push_queued(
            {action::DragEnd{rt.pending_drag_end->key, rt.pending_drag_end->outcome}, std::nullopt});
        rt.pending_drag_end.reset();
    }
    std::vector<action::DragEndRecord> ends = action::drain_queued_events(*rt.shared_events);
    std::vector<action::QueuedAction> list =
        action::order_drag_ends(rt.actions.take(), std::move(ends), rt.drag.open);

    // ---- drain ----
    bool answered = false;
    bool hover_target_seen = false;
    for (auto& entry : list) {
        const auto action_scope = input_time::scope(entry.time);
        const std::size_t kind = action::kind_of(entry.action);
        if (needs_layout(kind)) {
            forward_playground_requests(rt, cx);
            const bool flushed = handled || rt.state_changed;
            if (flushed)
                flush(rt, side, cx,
                      static_cast<std::uint16_t>(reason::DRAIN | (rt.state_changed ? reason::STATE : 0) |
                                                 gathered));
            if (!cx.reveals.empty()) {
                clear_frame_lists(rt);
                scroll_step::run_reveals(rt, cx.reveals, cx.skip_animation, [&] {
                    el_tx::Tx fresh;
                    measure(rt, side, fresh);
                });
                cx.reveals.clear();
            }
            handled = false;
            if (flushed)
                gathered = 0;
        }
        if (takes_selection(kind) && cx.select_request) {
            selection::apply_select_request(rt, *cx.select_request, cx.select_silent);
            cx.select_request.reset();
            cx.select_silent = false;
        }
        const bool query = is_query(entry.action);
        const bool changed = dispatch_action(rt, std::move(entry.action), cx);
        if (query) {
            answered = answered || changed;
        } else if (changed) {
            handled = true;
            gathered |= reason::HANDLED;
            if (edits_text(kind) && keys::focused_input(rt))
                rt.caret.scroll_once = true;
        }
        answer_element_queries(rt, cx);
        hover_target_seen = hover_target_seen || kind == kinds::HOVER_TARGET;
    }
    list.clear();

    // ---- after the drain ----
    // Elements whose share of the selection changed hear it now, in this frame.
    for (action::SelectionChange& change : selection::sync_selection_state(rt)) {
        if (dispatch_action(rt, action::Action{std::move(change)}, cx)) {
            handled = true;
            gathered |= reason::HANDLED;
        }
    }
    std::vector<el_tx::UrlRequest> urls = std::move(cx.urls);
    cx.urls.clear();
    apply_requests(rt, cx);
    if (!rt.popups.empty() && (rt.pointer.inside || rt.drag.payload_key || rt.drag.drop_target)) {
        hand_pointer_to_popup(rt);
        if (rt.rejected_drop.ended) {
            rt.rejected_drop = {};
            rt.actions.push(action::FileDrag{3, {}, {}});
        }
        for (auto& e : rt.actions.take()) {
            if (action::kind_of(e.action) == kinds::HOVER) {
                const auto hover_scope = input_time::scope(e.time);
                if (dispatch_action(rt, std::move(e.action), cx)) {
                    handled = true;
                    gathered |= reason::HANDLED;
                }
            } else {
                rt.actions.push_queued(std::move(e));
            }
        }
        for (auto& u : cx.urls)
            urls.push_back(std::move(u));
        cx.urls.clear();
        apply_requests(rt, cx);
    }
    frame::schedule_wakes(rt.timers, cx.timers, rt.time);
    // A caret that views look at and that the handlers moved builds the frame again.
    if (rt.caret.ime_tracking && caret::sync_ime_caret(rt))
        rt.state_changed = true;
    bool reads_answered = false;
    if (!rt.layout_reads.reads.empty()) {
        if (scroll_moving(rt))
            rt.layout_reads.calm_frames = 0;
        // Reads that keep moving while nothing else changes stop being answered after four calm frames.
        if (rt.layout_reads.calm_frames < 4) {
            reads_answered = layout_read::answer_layout_reads(rt, std::exchange(rt.layout_reads.reads, {}),
                                                              std::nullopt, false);
            reads_answered = selection_rects::answer_selection_read(rt, rt.nodes, false) || reads_answered;
        }
    }
    // Image aspect ratios are compared here once the apply phase records them.

    // ---- settle decision and second flush ----
    bool do_flush = false;
    // A list whose container scrolled past its mounted rows mounts others.
    const bool window_change = scroll_step::rows_stale(rt);
    if (rt.state_changed || rt.image_aspect_flag) {
        do_flush = true;
        rt.layout_reads.calm_frames = 0;
    } else if (window_change || rt.forced_relayout || handled) {
        // (Virtual lists are asked whether their row window must change here once they land.)
        do_flush = true;
        rt.layout_reads.calm_frames = 0;
    } else if (scroll_moving(rt)) {
        rt.layout_reads.calm_frames = 0;
        do_flush = reads_answered || answered;
    } else if (reads_answered || answered) {
        ++rt.layout_reads.calm_frames;
        do_flush = true;
    }
    if (do_flush) {
        if (rt.image_aspect_flag && !rt.state_changed && !handled) {
            if (rt.aspect_mode_flag)
                cx.frame_tracks_only = true;
            else
                cx.no_layout_motion = true;
        }
        flights::launch_text_flights(rt, cx);
        if (rt.forced_relayout) {
            cx.skip_animation = true;
            cx.reset = true;
            rt.no_animation = true;
        } else {
            rt.no_animation = cx.reset;
        }
        rt.idle_rebuild = !rt.state_changed && !handled && !answered && rt.apply_count > 0;
        std::uint16_t reasons = gathered;
        if (answered)
            reasons |= reason::ANSWERED;
        if (reads_answered)
            reasons |= reason::READS;
        if (rt.state_changed)
            reasons |= reason::STATE;
        if (rt.image_aspect_flag)
            reasons |= reason::ASPECT;
        if (rt.forced_relayout)
            reasons |= reason::FORCED;
        if (window_change)
            reasons |= reason::WINDOW;
        scroll::update_sticky(rt, cx.keep_in_place);
        rt.rebuild_reasons |= reasons;
        measure(rt, side, cx);
        scroll::apply_scroll_requests(rt, [&] {
            el_tx::Tx fresh;
            measure(rt, side, fresh);
        });
    }

    // Focus asked for in a step that built nothing goes to the tree on screen.
    if (!rt.focus.requests.empty()) {
        focus::apply_focus_requests(rt);
        focus::note_focused_rows(rt);
    }

    // ---- scroll, reveal and caret requests ----
    cx.kept_texts.clear();
    for (auto& [key, entry] : rt.virtual_lists) {
        if (auto row = std::exchange(entry.reveal_row_key, std::nullopt); row && !hover_target_seen)
            cx.reveals.push_back(row_key_path(key, *row));
    }
    auto scroll_to_end = std::move(cx.scroll_to_end);
    auto page_scroll = std::move(cx.page_scroll);
    auto scroll_to = std::move(cx.scroll_to);
    if (cx.skip_animation) {
        for (auto& r : scroll_to_end)
            r.animate = false;
        for (auto& r : scroll_to)
            r.animate = false;
    }
    const bool caret_scroll = std::exchange(rt.caret.scroll_once, false);
    const bool any_scroll = !scroll_to_end.empty() || !page_scroll.empty() || !scroll_to.empty();
    if (!cx.reveals.empty() || any_scroll || caret_scroll) {
        clear_frame_lists(rt);
        const auto remeasure = [&] {
            el_tx::Tx fresh;
            measure(rt, side, fresh);
        };
        scroll_step::run_requests(rt, cx.reveals, scroll_to_end, page_scroll, scroll_to, caret_scroll,
                                  cx.skip_animation, remeasure);
        cx.reveals.clear();
    }
    if (any_scroll)
        rt.reveal_list.clear();
    // Scrolling carries the caret with it.
    if (rt.caret.ime_tracking && caret::sync_ime_caret(rt)) {
        el_tx::Tx fresh;
        measure(rt, side, fresh);
    }

    // ---- selection and hover animation ----
    if (cx.select_request) {
        selection::apply_select_request(rt, *cx.select_request, cx.select_silent);
        cx.select_request.reset();
        cx.select_silent = false;
        for (action::SelectionChange& change : selection::sync_selection_state(rt))
            rt.actions.push(std::move(change));
    }
    // Hover and press amounts follow presses, releases and a pointer that left; only over a
    // node list that has been painted, whose hit geometry is current.
    const bool lanes_moved = rt.paint.current && hover::animate_hover(rt, 2);

    // ---- logs ----
    const bool live_more = finish::refresh_live_data(rt, woken);
    if (cx.trace) {
        for (auto& line : cx.trace->lines)
            note_line(rt, std::move(line));
    }

    // ---- motion, prune and paint ----
    rt.skip_advance_before = rt.skip_advance;
    const bool skip = std::exchange(rt.skip_advance, false);
    const bool finish_more = finish::finish_frame(rt, skip ? 0.0 : regular);
    base::timeline::mark("frame: painted");
    // Elements that moved or appeared under a still pointer are hovered too; what that
    // queues is handled by the next frame. With the pointer out (it left, or a pop-up took it)
    // the amounts still head out: the pass before paint waits for a frame that builds nothing.
    const std::size_t queued = rt.actions.size();
    bool hover_moved = false;
    if (rt.pointer.inside) {
        hover::update_hover_at(rt, rt.pointer.x, rt.pointer.y);
        hover_moved = hover::animate_hover(rt, rt.hover.frozen ? 1 : 0);
    } else {
        hover_moved = hover::animate_hover(rt, 0);
    }
    const bool hover_more = rt.actions.size() != queued || hover_moved || lanes_moved;
    rt.shapings = rt.text->shaping_counter() - shapings_before;
    rt.virtual_window_changes = 0; // counts row-window changes once virtual stacks land
    // Scrolling in this frame may have shown other rows: they are reported, and mounted by the
    // next frame.
    const bool window_more = scroll_step::report_rows(rt) || scroll_step::rows_stale(rt);
    // Videos play on whatever the time scale: their time is the window's clock.
    const bool video_more = rt.paint.video_playing;
    bool result =
        window_more || hover_more || video_more || (rt.time_scale > 0 && (live_more || finish_more));
    if (live_more)
        rt.anim.bits |= anim::LIVE;
    if (rt.time_scale <= 0)
        rt.anim.bits = 0;
    if (window_more)
        rt.anim.bits |= anim::VIRTUAL_FILL;
    if (video_more)
        rt.anim.bits |= anim::VIDEO;
    rt.another_frame = result;
    if (!urls.empty())
        open_queued_urls(rt, urls);
    if (rt.on_step)
        rt.on_step(rt, step, catch_up, regular);
    return result;
}

namespace {

class CoreStepped final : public frame::Stepped {
  public:
    CoreStepped(RuntimeCore& rt, StateSide& side) : rt_(rt), side_(side) {}

    bool wall_clock() const override { return rt_.clock_origin.has_value(); }
    double time() const override { return rt_.time; }
    std::optional<double> next_deadline() const override {
        return frame::next_deadline(rt_.timers,
                                    rt_.scene_wake ? std::optional(rt_.scene_wake->deadline) : std::nullopt);
    }
    bool step(double total, double catch_up, double dt) override {
        return step_frame(rt_, side_, total, catch_up, dt);
    }
    void hold_input() override { held_ = rt_.actions.take(); }
    void release_input() override {
        for (auto& e : held_)
            rt_.actions.push_queued(std::move(e));
        held_.clear();
    }

  private:
    RuntimeCore& rt_;
    StateSide& side_;
    std::vector<action::QueuedAction> held_;
};

} // namespace

bool frame_split(RuntimeCore& rt, StateSide& side, double catch_up, double dt) {
    CoreStepped stepped(rt, side);
    return frame::frame_split(stepped, catch_up, dt);
}

} // namespace quarn::runtime

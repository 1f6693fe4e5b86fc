/*
 * Decides how soon the window must draw next and keeps the timer list moving between frames. Flags
 * are gathered into a PendingWork snapshot, and wake_need runs the tick only when neither they nor
 * the timers already demand a frame. Delays asked for by handlers collect in rt.tx.timers until a
 * schedule or flush turns them into absolute times in rt.timers. The tick hook fills a context of
 * its own, whose requests are applied before it is merged into rt.tx.
 */
#include "quarn/quarn/runtime/frame/wake.hpp"

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/timers.hpp"
#include "quarn/quarn/runtime/core/wake_level.hpp"
#include "quarn/quarn/runtime/frame/requests.hpp"

namespace quarn::runtime {

namespace {

// Needs clock_origin to be set; both callers test it first and otherwise stay with rt.time.
double wall_time(const RuntimeCore& rt) {
    return std::chrono::duration<double>(rt.now() - *rt.clock_origin).count();
}

frame::PendingWork pending_work(const RuntimeCore& rt) {
    frame::PendingWork w;
    w.another_frame = rt.flags.another_frame;
    w.state_changed = rt.state_changed;
    w.handler_requests = has_phase_requests(rt.tx);
    w.image_aspect = rt.flags.image_aspect;
    w.actions = !rt.actions.empty();
    w.forced_relayout = rt.flags.forced_relayout;
    w.scene_wake = rt.scene_wake.has_value();
    w.frame_request = rt.records.frame_request.kind != el_tx::FrameKind::None;
    w.hover_delays = !rt.pointer.hover.delays.empty();
    w.tooltip_wake = rt.pointer.hover.tooltip_wake;
    w.out_of_band_events = !rt.shared_events->empty() && rt.shared_events->front().has_value();
    w.drag_end = rt.pointer.pending_drag_end.has_value();
    w.live_wake_option = rt.live.enabled;
    w.live_wake = rt.live.refresh_wanted;
    w.handle_pending = rt.live.wake && rt.live.wake->pending();
    w.drew_surfaces = rt.paint.drew_surfaces;
    return w;
}

} // namespace

bool has_phase_requests(const el_tx::Tx& tx) {
    return !tx.element_queries.empty() || !tx.reveals.empty() || !tx.scroll_to_end.empty() ||
           !tx.page_scroll.empty() || !tx.scroll_to.empty() || !tx.kept_texts.empty() ||
           !tx.flights.empty() || !tx.travels.empty() || tx.select_request.has_value();
}

bool context_asks_for_frame(const RuntimeCore& rt, const el_tx::Tx& tx) {
    // Window flags and font families count only when they differ from those in force, so a hook
    // that repeats the same request on every tick does not keep frames coming by that alone.
    return has_phase_requests(tx) || tx.frame_request.has_value() ||
           (tx.srgb_request != el_tx::NO_REQUEST && tx.srgb_request != rt.records.srgb) ||
           (tx.glyph_mode_request != el_tx::NO_REQUEST && tx.glyph_mode_request != rt.records.glyph_mode) ||
           (tx.font_families && (tx.font_families->sans.empty() ? "" : tx.font_families->sans.front()) !=
                                    rt.text->families().sans) ||
           (tx.blur && rt.focus.key);
}

void schedule_wakes(RuntimeCore& rt) { frame::schedule_wakes(rt.timers, rt.tx.timers, rt.time); }

bool run_tick(RuntimeCore& rt) {
    rt.timer_wake = {};
    if (rt.clock_origin)
        rt.time = wall_time(rt);
    // Delays left from earlier are scheduled against the time just read. Those the hook asks for
    // below are merged into rt.tx and wait there for a later schedule.
    frame::schedule_wakes(rt.timers, rt.tx.timers, rt.time);
    frame::drop_due(rt.timers, rt.time);
    if (!rt.tick_hook)
        return false;
    el_tx::Tx tx = for_runtime(rt);
    const bool changed = rt.tick_hook(rt.state, tx, rt.time);
    // Or-ing keeps a change that an earlier handler reported and no frame has taken up yet.
    rt.state_changed |= changed;
    // Must be worked out before the merge, which moves the context away.
    const bool asks = changed || context_asks_for_frame(rt, tx);
    apply_requests(rt, tx);
    quarn::action::merge(rt.tx, std::move(tx));
    return asks;
}

frame::WakeLevel wake_need(RuntimeCore& rt) {
    if (frame::must_draw(pending_work(rt), rt.timers, rt.time))
        return frame::WakeLevel::Now;
    const bool ticked = run_tick(rt);
    // A hook that answers false but asks for a zero delay leaves it in rt.tx.timers, which is
    // enough for Soon instead of Idle.
    return frame::level_after_tick(ticked, rt.tx.timers,
                                   rt.records.frame_request.kind != el_tx::FrameKind::None);
}

bool needs_frame(const RuntimeCore& rt) { return frame::needs_frame(pending_work(rt)); }

bool tick_timers(RuntimeCore& rt) {
    const double now = rt.clock_origin ? wall_time(rt) : rt.time;
    // With a deferred wake and no timer due, the hook is not run and the delays count from when
    // they were asked: half a second asked at 1.2 and flushed at 1.3 falls due at 1.7, not 1.8.
    if (rt.timer_wake.pending && !frame::timer_due(rt.timers, now)) {
        frame::flush_pending_wake(rt.timers, rt.timer_wake, rt.tx.timers);
        if (rt.state_changed || has_phase_requests(rt.tx))
            return true;
        return rt.tx.select_request.has_value();
    }
    const bool r = run_tick(rt);
    // Picks up the delays the hook has just added; run_tick schedules only those that waited
    // before it.
    frame::schedule_wakes(rt.timers, rt.tx.timers, rt.time);
    return r;
}

void request_wake(RuntimeCore& rt, bool defer) {
    frame::request_wake(rt.timers, rt.timer_wake, rt.tx.timers, rt.time, defer);
}

void flush_pending_wake(RuntimeCore& rt) {
    frame::flush_pending_wake(rt.timers, rt.timer_wake, rt.tx.timers);
}

} // namespace quarn::runtime

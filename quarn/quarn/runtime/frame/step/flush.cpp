// Bringing the layout up to date in a frame step: the measure a new tree needs, the facts the
// settle decision reads, and the one flush every decision to rebuild runs.

#include "quarn/quarn/runtime/flights/text_flights.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/step/live.hpp"
#include "quarn/quarn/runtime/frame/step/phases.hpp"
#include "quarn/quarn/runtime/frame/step/scroll_step.hpp"
#include "quarn/quarn/runtime/keyboard/playground_keys.hpp"
#include "quarn/quarn/runtime/scroll/sticky.hpp"

namespace quarn::runtime {

void run_measure(RuntimeCore& rt, StateSide& side, el_tx::Tx& cx) {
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

void measure_fresh(RuntimeCore& rt, StateSide& side) {
    el_tx::Tx fresh;
    run_measure(rt, side, fresh);
}

step_plan::Facts settle_facts(RuntimeCore& rt, const StepRun& run) {
    step_plan::Facts f;
    f.moment = step_plan::Moment::Settle;
    f.state_changed = rt.state_changed;
    f.handled = run.handled;
    f.gathered = run.gathered;
    f.answered = run.answered;
    f.reads_answered = run.reads_answered;
    f.image_aspect = rt.flags.image_aspect;
    f.aspect_mode = rt.flags.aspect_mode;
    f.forced_relayout = rt.flags.forced_relayout;
    // A list whose container scrolled past its mounted rows mounts others.
    f.window_change = scroll_step::rows_stale(rt);
    f.scroll_moving = scroll_step::moving(rt);
    f.applied_before = rt.apply_count > 0;
    return f;
}

void count_calm(RuntimeCore& rt, step_plan::Calm calm) {
    switch (calm) {
    case step_plan::Calm::Keep:
        break;
    case step_plan::Calm::Restart:
        rt.layout_reads.calm_frames = 0;
        break;
    case step_plan::Calm::Count:
        ++rt.layout_reads.calm_frames;
        break;
    }
}

void flush(RuntimeCore& rt, StateSide& side, el_tx::Tx& cx, const step_plan::Plan& plan) {
    if (plan.layout == step_plan::Layout::FrameTracksOnly)
        cx.frame_tracks_only = true;
    else if (plan.layout == step_plan::Layout::NoLayoutMotion)
        cx.no_layout_motion = true;
    // Text flights launch while the tree the user sees still stands.
    flights::launch_text_flights(rt, cx);
    if (plan.animation == step_plan::Animation::Off) {
        cx.skip_animation = true;
        cx.reset = true;
    }
    rt.flags.no_animation = rt.flags.no_animation || cx.reset;
    rt.flags.idle_rebuild = plan.cause == step_plan::Cause::Idle;
    // Places to keep are taken where they were drawn, before the new tree moves them.
    scroll::update_sticky(rt, cx.keep_in_place);
    rt.flags.rebuild_reasons |= plan.reasons.bits;
    run_measure(rt, side, cx);
    scroll::apply_scroll_requests(rt, [&] { measure_fresh(rt, side); });
}

} // namespace quarn::runtime

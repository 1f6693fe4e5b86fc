// The first phases of a frame step: the start, the clocks, the due timers and hover delays,
// and the hooks.

#include <algorithm>
#include <chrono>
#include <utility>

#include "quarn/quarn/headless/recorder.hpp"
#include "quarn/quarn/headless/video.hpp"
#include "quarn/quarn/runtime/core/context.hpp"
#include "quarn/quarn/runtime/core/loop_clock.hpp"
#include "quarn/quarn/runtime/core/timers.hpp"
#include "quarn/quarn/runtime/frame/phases.hpp"
#include "quarn/quarn/runtime/frame/scroll_step.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"

namespace quarn::runtime {

// Moves the requests gathered since the last step into the run and leaves an empty set in their
// place. A pending wake is consumed here, and the list marks and rebuild reasons are cleared so
// that they describe this step alone.
StepRun start_step(RuntimeCore& rt) {
    const bool woken = rt.live.enabled && rt.live.wake && rt.live.wake->take_pending();
    for (auto& [key, entry] : rt.scroll.virtual_lists)
        entry.frame_mark = false;
    StepRun run{.cx = std::exchange(rt.tx, el_tx::Tx{}), .woken = woken};
    rt.flags.no_animation = false;
    rt.flags.rebuild_reasons = 0; // this step's flushes say why they ran
    run.shapings_before = rt.text->shaping_counter();
    return run;
}

// Without a clock origin, time advances by the given step; with one, it is read from the clock and
// the step is ignored.
void advance_clocks(RuntimeCore& rt, StepRun& run, double step, double catch_up, double regular) {
    if (!rt.clock_origin) {
        rt.time += step;
        video::headless_frame(rt.time);
        recorder::headless_frame(rt.time);
        // The call comes first in the expression so that a pending wake is consumed even when one
        // was seen at the start.
        if (rt.live.enabled && rt.live.wake)
            run.woken = rt.live.wake->take_pending() || run.woken;
    } else {
        rt.time = std::chrono::duration<double>(rt.now() - *rt.clock_origin).count();
    }
    // The scene clock catches up with an event it waits for, so that the event happens at its
    // deadline.
    if (rt.scene_wake && !rt.flags.another_frame) {
        // With scale 1, deadline 10.0, time 9.9, event at scene time 5.0, scene at 4.8 and a
        // regular share of 0.016, the lag is 5.0 - 0.1 - 4.8 - 0.016 = 0.084. A negative lag is
        // ignored, so this step does not turn the scene back.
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
    }
    // The regular share is recorded as pending, not applied, so the drift correction adds it to
    // the scene time itself.
    rt.pending_scene_advance = regular * rt.time_scale;
    frame::compensate_clock_drift(rt.drift, rt.time, rt.time_scale, rt.scene_time + rt.pending_scene_advance,
                                  rt.scene.store, rt.loop_clocks);
}

// Due timers are polled before they are dropped; the other order would hide them from the wake
// check.
void run_timers(RuntimeCore& rt, StepRun& run) {
    run.fired_alone = rt.timer_wake.frame_polled(frame::timer_due(rt.timers, rt.time));
    frame::drop_due(rt.timers, rt.time);
    if (!rt.pointer.hover.delays.empty())
        hover::apply_due(rt);
}

void run_hooks(RuntimeCore& rt, StepRun& run) {
    // A deferred wake request that fired by itself wakes timers only, not the hooks.
    if (run.fired_alone)
        return;
    // The hook's requests are merged even when it returns false; the result decides just whether
    // the step counts as handled.
    if (rt.tick_hook) {
        el_tx::Tx t = for_runtime(rt);
        if (rt.tick_hook(rt.state, t, rt.time)) {
            run.handled = true;
            run.gathered |= step_plan::reason::HOOKS;
        }
        quarn::action::merge(run.cx, std::move(t));
    }
    if (rt.playground && rt.playground->frame) {
        el_tx::Tx t = for_runtime(rt);
        if (rt.playground->frame(rt.state, rt.playground_requests, t, rt.time)) {
            run.handled = true;
            run.gathered |= step_plan::reason::HOOKS;
        }
        quarn::action::merge(run.cx, std::move(t));
    }
}

} // namespace quarn::runtime

#pragma once
// The phases of one frame step (runtime/frame/frame.hpp lists them), each over the runtime's
// core record and what the step has gathered so far; `step_frame` (step.cpp) runs them in
// order, asks `step_plan::decide` where a choice is to be made and carries the plan out.

#include <cstdint>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/runtime/frame/plan.hpp"
#include "quarn/quarn/runtime/frame/step.hpp"

namespace quarn::runtime {

// What one step carries from phase to phase.
struct StepRun {
    el_tx::Tx cx{};                            // the frame's handler context
    bool woken = false;                        // the live wake handle fired
    bool fired_alone = false;                  // a deferred wake request fired with no timer due
    bool handled = false;                      // changed since the last flush, by a hook or an action
    std::uint16_t gathered = 0;                // the reason bits of those changes
    bool answered = false;                     // an element query's answer changed
    bool reads_answered = false;               // layout reads were answered
    bool hover_target_seen = false;            // a hover-target action came in (it holds list reveals back)
    std::uint32_t shapings_before = 0;         // the text system's shaping count at the start
    bool lanes_moved = false;                  // hover and press amounts moved before paint
    bool live_more = false;                    // live data asks for another frame
    std::vector<action::QueuedAction> input{}; // the actions this step drains, in order
    std::vector<el_tx::UrlRequest> urls{};     // links to open at the end
};

// clocks.cpp: A, B, C, D. The start (the frame context taken out, the live wake read), the
// runtime and scene clocks, the due timers and hover delays, and the tick and playground hooks.
StepRun start_step(RuntimeCore& rt);
void advance_clocks(RuntimeCore& rt, StepRun& run, double step, double catch_up, double regular);
void run_timers(RuntimeCore& rt, StepRun& run);
void run_hooks(RuntimeCore& rt, StepRun& run);

// drain.cpp: E, F, G. The input gathered into one ordered list, the drain with its flushes
// before input that reads the layout, and the requests the handlers left.
void gather_input(RuntimeCore& rt, StateSide& side, StepRun& run);
void drain(RuntimeCore& rt, StateSide& side, StepRun& run);
void after_drain(RuntimeCore& rt, StepRun& run);

// flush.cpp: H. The facts the settle decision reads, and the one flush every decision to
// rebuild runs.
step_plan::Facts settle_facts(RuntimeCore& rt, const StepRun& run);
void count_calm(RuntimeCore& rt, step_plan::Calm calm);
void flush(RuntimeCore& rt, StateSide& side, el_tx::Tx& cx, const step_plan::Plan& plan);
// Builds the view again with a fresh context (a measure no handler asked for).
void measure_fresh(RuntimeCore& rt, StateSide& side);
// Builds the view again with the frame context, and then what a new tree brings with it.
void run_measure(RuntimeCore& rt, StateSide& side, el_tx::Tx& cx);

// finish_step.cpp: I, J, K, L. Scroll, reveal and caret requests; selection and hover
// animation; the logs; motion, prune and paint, and whether another frame is wanted.
void run_scroll_requests(RuntimeCore& rt, StateSide& side, StepRun& run);
void settle_selection_and_hover(RuntimeCore& rt, StepRun& run);
void write_logs(RuntimeCore& rt, StepRun& run);
bool finish_step(RuntimeCore& rt, StepRun& run, double regular);

} // namespace quarn::runtime

#pragma once
// The frame pipeline of one window's runtime. `Runtime<S>` (quarn::runtime::Runtime,
// runtime.hpp) owns what a window keeps between frames; the frame driver (core/driver.hpp)
// advances it by one display frame, as one frame step or as sub-steps cut where timed events
// fall due, and reports whether another frame is wanted.
//
// One frame step (`step_frame`, step.cpp) decides apart from doing: the phases below
// gather facts and act, and where a choice is to be made (a flush before input that reads the
// layout, the settle flush, another frame) the step asks `step_plan::decide` (plan.hpp)
// and carries out the plan. The phases, in order, and the files that run them:
//
//   A. Start        clocks.cpp         take the handler context out as the frame's context,
//                                      read the live wake, clear this step's flags.
//   B. Clocks       clocks.cpp         move the runtime clock and the scene clock; a catch-up
//                                      part steps tracks and scroll physics at once
//                                      (scroll_step.cpp); loop-clock drift (core/loop_clock.hpp).
//   C. Timers       clocks.cpp         poll the timer wake (core/timer_wake.hpp), drop due deadlines
//                                      (core/timers.hpp), deliver due hover delays.
//   D. Hooks        clocks.cpp         the tick hook and the playground's frame hook.
//   E. Input        drain.cpp          pending drag ends and out-of-band events join the queued
//                                      actions in one ordered list (runtime/input/action.hpp).
//   F. Drain        drain.cpp          one action at a time through the central dispatcher
//                                      (dispatch.cpp); before input that reads the layout
//                                      the tree is flushed (flush.cpp).
//   G. After drain  drain.cpp          selection changes, the requests handlers left
//                                      (requests.cpp), the pointer handed to a waiting
//                                      pop-up menu, wake-up deadlines, layout reads answered.
//   H. Settle       flush.cpp          the facts for the settle decision; the flush: measure
//                                      (runtime/place/measure.cpp, building through
//                                      runtime/flatten/flatten.cpp and memo_reuse.cpp) and apply
//                                      (runtime/place/apply.cpp).
//   I. Requests     finish_step.cpp    focus, scroll, reveal and caret requests.
//   J. Selection    finish_step.cpp    the selection request; hover and press amounts.
//   K. Logs         finish_step.cpp    live data, the frame's lines in the event log.
//   L. Paint        finish_step.cpp    motion and prune (finish.cpp), the
//                                      paint pass (runtime/build/paint_pass.cpp), hover under a
//                                      still pointer, rows to mount, and whether another frame
//                                      is wanted.
//
// Between frames the window asks how urgently to draw (core/wake_level.hpp, wake.cpp).

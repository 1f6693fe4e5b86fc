#pragma once
// The frame pipeline of one window's runtime. `Runtime<S>` (quarn::runtime::Runtime) owns what a
// window keeps between frames; the frame driver advances it by one display frame, as one frame
// step or as sub-steps cut where timed events fall due, and reports whether another frame is
// wanted. One frame step runs these phases, in this order:
//
//   A. Start        save and clear the input time (runtime/input/input_time.hpp), read the live
//                   wake, take the accumulated handler context out as the frame's context.
//   B. Clocks       move the runtime clock and the scene clock; a catch-up part steps tracks,
//                   slides and scroll physics at once (frame_clock.hpp).
//   C. Timers       poll the timer wake (timer_wake.hpp), drop due deadlines, deliver due hover
//                   delays.
//   D. Hooks        the tick hook and the playground's frame hook.
//   E. Input        out-of-band events and a pending drag end become actions
//                   (runtime/input/action.hpp).
//   F. Drain        one action at a time, in queue order, through the central dispatcher; the
//                   layout is flushed before an action that needs it (measure and rebuild:
//                   runtime/flatten/frame.hpp, flatten.hpp, memo_reuse.hpp).
//   G. After drain  merge the handler contexts, schedule timers, apply window requests
//                   (window_requests.hpp).
//   H. Settle       decide whether the layout must be brought up to date once more; flush.
//   I. Requests     scroll, reveal, caret and selection requests of the handlers.
//   J. Selection    selection and hover animation.
//   K. Logs         the frame's lines in the event log (runtime/input/event_log.hpp).
//   L. Paint        motion, prune and paint (runtime/paint/): what the renderer draws, and the
//                   animation sources that ask for another frame.
//
// The pieces each phase calls live in the modules named; step/ runs them in this order over
// the runtime's core record (runtime/core), under `Runtime<S>` (step/runtime.hpp).

#pragma once
// One frame step over a runtime, in its fixed order (see runtime/frame/frame.hpp): clocks,
// timers, hooks, input, the action drain with its layout flushes, the requests handlers left,
// the settle decision, scroll and reveal requests, selection, logs, and motion and paint; the
// phases are in phases.hpp, the decisions in plan.hpp. The frame driver cuts a frame into such
// steps at due deadlines on the virtual clock.

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/core.hpp"

namespace quarn::runtime {

// What only the part that knows the state type can do: build the view and bring the tree up
// to date with it.
class StateSide {
  public:
    virtual void measure(RuntimeCore& rt, el_tx::Tx& cx) = 0;

  protected:
    ~StateSide() = default;
};

// One step of `step` = `catch_up` + `regular` seconds; true when another frame is wanted.
bool step_frame(RuntimeCore& rt, StateSide& side, double step, double catch_up, double regular);

// One display frame of catch_up + dt seconds, cut at due deadlines on the virtual clock.
bool frame_split(RuntimeCore& rt, StateSide& side, double catch_up, double dt);

} // namespace quarn::runtime

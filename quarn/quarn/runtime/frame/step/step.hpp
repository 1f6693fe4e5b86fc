#pragma once
// One frame step over a runtime, in its fixed order (see runtime/frame/frame.hpp): clocks,
// timers, hooks, input, the action drain with its layout flushes, the requests handlers left,
// the settle decision, scroll and reveal requests, selection, logs, and motion and paint.
// The frame driver cuts a frame into such steps at due deadlines on the virtual clock.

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

// Rebuild-reason bits of a step's flushes.
namespace reason {
inline constexpr std::uint16_t HOOKS = 0x0001;
inline constexpr std::uint16_t HANDLED = 0x0002;
inline constexpr std::uint16_t ANSWERED = 0x0004;
inline constexpr std::uint16_t READS = 0x0008;
inline constexpr std::uint16_t STATE = 0x0010;
inline constexpr std::uint16_t ASPECT = 0x0020;
inline constexpr std::uint16_t FORCED = 0x0040;
inline constexpr std::uint16_t WINDOW = 0x0080;
inline constexpr std::uint16_t DRAIN = 0x0100;
} // namespace reason

// One step of `step` = `catch_up` + `regular` seconds; true when another frame is wanted.
bool step_frame(RuntimeCore& rt, StateSide& side, double step, double catch_up, double regular);

// One display frame of catch_up + dt seconds, cut at due deadlines on the virtual clock.
bool frame_split(RuntimeCore& rt, StateSide& side, double catch_up, double dt);

} // namespace quarn::runtime

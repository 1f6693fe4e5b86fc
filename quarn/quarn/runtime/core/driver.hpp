#pragma once
// The frame driver: advances a runtime by one display frame. On the virtual clock a frame is
// cut at due deadlines into sub-steps of at least MIN_SUB_STEP, so timed events fire at their
// exact times and in order, before the input gathered since the last frame, which the last
// sub-step handles at the frame's end. On the wall clock a frame is always one step.

#include <optional>
#include <span>

namespace quarn::runtime::frame {

// Exactly this many seconds, not 1/60: the shortest sub-step.
inline constexpr double MIN_SUB_STEP = 0.016667;

// The earlier of the first timer and the scene's next event, under the total order.
std::optional<double> next_deadline(std::span<const double> timers, std::optional<double> scene_wake);

// What the driver needs of the runtime it advances.
class Stepped {
  public:
    virtual bool wall_clock() const = 0;
    virtual double time() const = 0;
    virtual std::optional<double> next_deadline() const = 0;
    // One frame step of `total` seconds, `catch_up` of which the motion clock takes at once
    // and `dt` it animates; returns whether another frame is wanted.
    virtual bool step(double total, double catch_up, double dt) = 0;
    // Takes the whole action queue out (the held input) ...
    virtual void hold_input() = 0;
    // ... and puts it back behind whatever the sub-steps queued.
    virtual void release_input() = 0;

  protected:
    ~Stepped() = default;
};

// Runs one frame of catch_up + dt seconds; both must be finite and not negative (a broken
// invariant otherwise). Returns the last step's answer.
bool frame_split(Stepped& runtime, double catch_up, double dt);

} // namespace quarn::runtime::frame

#pragma once
// Turns the instants of drawn frames into time steps for the motion clock.

#include <utility>

#include "quarn/quarn/runtime/input/input_time.hpp"

namespace quarn::frame_clock {

using input_time::Instant;

struct Step {
    double remainder = 0; // seconds still to catch up beyond `step`
    double step = 0;      // the regular step, at most 1/120 s
};

class FrameClock {
  public:
    explicit FrameClock(Instant start = {}) : last_(start) {}

    // Moves the clock to `now` unless it has already seen a later instant.
    void hold(Instant now);
    // The time since the last instant seen, capped at 0.25 s after a stall and never
    // negative when the clock runs backward. Without `by_elapsed` the step is a fixed 1/120 s.
    Step step(Instant now, bool by_elapsed);

    Instant last() const { return last_; }

  private:
    Instant last_;
};

} // namespace quarn::frame_clock

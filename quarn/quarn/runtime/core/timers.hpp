#pragma once
// A runtime's wake-up deadlines: a sorted list of instants on its clock, no two alike, and the
// delays handlers ask for, which become deadlines counted from a base time.

#include <span>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/runtime/core/timer_wake.hpp"

namespace quarn::runtime::frame {

// A wake-after request: how long from the base time until a handler wants a frame.
using el_tx::Delay;

double delay_seconds(Delay d);

// The total order of doubles: -0 before +0, and deadlines a hair apart stay apart, so two
// handlers asking for the same instant leave one entry and nearly equal ones leave two.
bool total_before(double a, double b);

// Inserts base + delay for every delay, skipping deadlines already listed (same bits), and
// empties `delays`.
void schedule_wakes(std::vector<double>& timers, std::vector<Delay>& delays, double base);

// Drops every deadline not after `time`.
void drop_due(std::vector<double>& timers, double time);

// Whether the first deadline has come.
inline bool timer_due(std::span<const double> timers, double time) {
    return !timers.empty() && timers.front() <= time;
}

// With `defer`, the delays wait in `wake_after` and the request is stamped with `time` (the
// window will draw anyway and flush it); without, they are scheduled from `time` now.
void request_wake(std::vector<double>& timers, timer_wake::TimerWake& wake, std::vector<Delay>& wake_after,
                  double time, bool defer);

// Carries out a deferred request: its delays count from when it was made, not from now.
void flush_pending_wake(std::vector<double>& timers, timer_wake::TimerWake& wake,
                        std::vector<Delay>& wake_after);

} // namespace quarn::runtime::frame

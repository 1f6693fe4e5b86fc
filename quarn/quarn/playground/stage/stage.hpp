#pragma once
// The timers a scene on the playground's stage runs: one-shot callbacks due at a time on the
// runtime's clock, run in due order a bounded number per frame, with a wake-up asked for the
// next one.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "quarn/quarn/el/el_tx.hpp"

namespace quarn::playground::stage {

struct TimerCx;

// Called with the scene's state (the application's state type, erased here) and its context.
using TimerFn = std::function<void(void* state, TimerCx& cx)>;

struct Timer {
    double due = 0; // seconds on the runtime's clock
    TimerFn run;
};

// What a running timer's callback gets besides the state.
struct TimerCx {
    el_tx::Tx& tx;
    std::vector<Timer>& timers; // the scene's list, to add timers to
    double due;                 // the running timer's own due time
};

// At most this many timers run per call, so a callback that keeps adding timers due now
// can't hold the frame; the rest run on the next call, woken at once.
inline constexpr int TIMERS_PER_CALL = 64;
// A timer due this little after now runs now.
inline constexpr double DUE_SLACK = 1e-6;

// Runs the due timers of `timers`, earliest first (equal dues in list order), and asks `tx`
// for a wake-up at the earliest that remains. True when any ran.
bool run_due_timers(void* state, std::vector<Timer>& timers, el_tx::Tx& tx, double now);

// `seconds` as a wake-up delay: below 0 is 0, and a delay too far for the clock (or not a
// number) is the farthest there is, never an undefined conversion.
std::pair<std::uint64_t, std::uint32_t> wake_delay(double seconds);

} // namespace quarn::playground::stage

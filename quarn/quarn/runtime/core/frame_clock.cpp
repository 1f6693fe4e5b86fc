/*
 * Measures the gap between drawn frames and splits it into a short regular step plus a remainder
 * to catch up.
 */
#include "quarn/quarn/runtime/core/frame_clock.hpp"

#include <algorithm>

namespace quarn::frame_clock {

namespace {

double seconds_between(Instant from, Instant to) {
    if (to <= from)
        return 0.0;
    std::int64_t secs = to.secs - from.secs;
    std::int64_t nanos = static_cast<std::int64_t>(to.nanos) - static_cast<std::int64_t>(from.nanos);
    // Borrows a second: 1.9 s to 3.1 s gives 2 s and -0.8 s, then 1 s and 0.2 s.
    if (nanos < 0) {
        secs -= 1;
        nanos += 1'000'000'000;
    }
    return static_cast<double>(secs) + static_cast<double>(nanos) / 1e9;
}

} // namespace

void FrameClock::hold(Instant now) { last_ = std::max(last_, now); }

Step FrameClock::step(Instant now, bool by_elapsed) {
    // Measured before hold() moves last_, or the gap would come out zero.
    double elapsed = seconds_between(last_, now);
    hold(now);
    elapsed = std::min(elapsed, 0.25);
    double fixed = std::min(elapsed, 1.0 / 120.0);
    // A 0.05 s gap gives about 0.0417 s remainder and 0.0083 s step.
    if (by_elapsed)
        return {elapsed - fixed, fixed};
    return {0.0, 1.0 / 120.0};
}

} // namespace quarn::frame_clock

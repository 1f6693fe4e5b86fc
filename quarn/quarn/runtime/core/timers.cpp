/*
 * Keeps the deadlines sorted in one vector, so inserting and dropping are binary searches and the
 * earliest deadline is at the front. A wake request either goes straight to schedule_wakes or
 * leaves a time stamp in the TimerWake, which flush_pending_wake later uses as the base. Both ways
 * empty the delay list once its deadlines are in.
 */
#include "quarn/quarn/runtime/core/timers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/check.hpp"

namespace quarn::runtime::frame {

double delay_seconds(Delay d) { return static_cast<double>(d.secs) + static_cast<double>(d.nanos) / 1e9; }

namespace {

// The bit pattern as a signed integer, all but the sign flipped for negatives, orders like
// the total order of the doubles.
std::int64_t order_key(double x) {
    auto bits = std::bit_cast<std::int64_t>(x);
    // Raw bits put -2.0 above -1.0, and the flip reverses that. It also turns -0.0 into -1, just
    // below the 0 of +0.0.
    if (bits < 0)
        bits ^= INT64_MAX;
    return bits;
}

} // namespace

bool total_before(double a, double b) { return order_key(a) < order_key(b); }

void schedule_wakes(std::vector<double>& timers, std::vector<Delay>& delays, double base) {
    for (const Delay d : delays) {
        const double t = base + delay_seconds(d);
        // No time is less than NaN, so a NaN entry would break the sorted split that drop_due
        // searches for.
        KESTRIN_ASSERT(std::isfinite(t), "timer deadline is not a finite time");
        // Finds the first entry not before t, so an equal deadline can only be at this spot, and
        // inserting here keeps the order.
        const auto at = std::lower_bound(timers.begin(), timers.end(), t, total_before);
        if (at != timers.end() && order_key(*at) == order_key(t))
            continue;
        timers.insert(at, t);
    }
    delays.clear();
}

void drop_due(std::vector<double>& timers, double time) {
    const auto end = std::upper_bound(timers.begin(), timers.end(), time,
                                      [](double now, double entry) { return now < entry; });
    timers.erase(timers.begin(), end);
}

void request_wake(std::vector<double>& timers, timer_wake::TimerWake& wake, std::vector<Delay>& wake_after,
                  double time, bool defer) {
    if (defer) {
        wake.request(time);
        return;
    }
    schedule_wakes(timers, wake_after, time);
}

void flush_pending_wake(std::vector<double>& timers, timer_wake::TimerWake& wake,
                        std::vector<Delay>& wake_after) {
    // TimerWake::frame_polled clears the same flag, so after a poll this returns early and the
    // delays stay in wake_after.
    if (!wake.pending)
        return;
    wake.pending = false;
    schedule_wakes(timers, wake_after, wake.time);
}

} // namespace quarn::runtime::frame

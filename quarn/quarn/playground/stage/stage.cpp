/*
 * Fires one-shot timers that have come due and converts the time left until the next into a
 * wake-up. run_due_timers removes and calls them one by one on the caller's vector, which
 * callbacks may extend, then hands the remaining gap to wake_delay, whose saturated seconds and
 * nanoseconds go to the Tx.
 */
#include "quarn/quarn/playground/stage/stage.hpp"

#include <cmath>
#include <limits>

namespace quarn::playground::stage {

std::pair<std::uint64_t, std::uint32_t> wake_delay(double seconds) {
    constexpr std::pair<std::uint64_t, std::uint32_t> FARTHEST{std::numeric_limits<std::uint64_t>::max(),
                                                               999'999'999};
    if (std::isnan(seconds))
        return FARTHEST;
    if (seconds <= 0)
        return {0, 0};
    // 2^64 is exact as a double; anything from there on doesn't fit the seconds.
    if (seconds >= 18446744073709551616.0)
        return FARTHEST;
    const double whole = std::floor(seconds);
    // The fraction can round up to a full second: 2.9999999999 gives 1'000'000'000 here, which the
    // carry below turns into 3 s and 0 ns.
    auto nanos = std::uint32_t(std::llround((seconds - whole) * 1e9));
    auto secs = std::uint64_t(whole);
    if (nanos >= 1'000'000'000) {
        if (secs == std::numeric_limits<std::uint64_t>::max())
            return FARTHEST;
        ++secs;
        nanos -= 1'000'000'000;
    }
    return {secs, nanos};
}

bool run_due_timers(void* state, std::vector<Timer>& timers, el_tx::Tx& tx, double now) {
    const double limit = now + DUE_SLACK;
    bool ran = false;
    for (int turn = 0; turn < TIMERS_PER_CALL; ++turn) {
        // The list's size stands for "none due". The search starts over each turn, so timers a
        // callback added are considered too.
        std::size_t next = timers.size();
        for (std::size_t i = 0; i < timers.size(); ++i)
            if (timers[i].due <= limit && (next == timers.size() || timers[i].due < timers[next].due))
                next = i;
        if (next == timers.size())
            break;
        // Taken out before the call, since a callback may push to the list and reallocate it.
        Timer timer = std::move(timers[next]);
        timers.erase(timers.begin() + std::ptrdiff_t(next));
        TimerCx cx{tx, timers, timer.due};
        if (timer.run)
            timer.run(state, cx);
        ran = true;
    }
    if (!timers.empty()) {
        double earliest = timers.front().due;
        for (const Timer& t : timers)
            earliest = std::fmin(earliest, t.due);
        // A due that is no number gives a wait that is none: the farthest wake, not a spin.
        const double wait = earliest - limit;
        const auto [secs, nanos] = wake_delay(wait < 0 ? 0 : wait);
        tx.wake_after(secs, nanos);
    }
    return ran;
}

} // namespace quarn::playground::stage

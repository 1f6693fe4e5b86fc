/*
 * Folds the real-time clock's seconds and nanoseconds into one millisecond count, clamped at both
 * ends.
 */
#include "base/clock.hpp"

#include <ctime>
#include <limits>

namespace base {

std::int64_t ms_from_timespec(std::int64_t seconds, std::int64_t nanoseconds) {
    if (seconds < 0)
        return 0;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // The spare second leaves room for the up to 999 ms added below.
    if (seconds > max / 1000 - 1)
        return max;
    return seconds * 1000 + nanoseconds / 1'000'000;
}

std::int64_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ms_from_timespec(ts.tv_sec, ts.tv_nsec);
}

} // namespace base

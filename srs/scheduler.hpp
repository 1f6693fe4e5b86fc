#pragma once
// The memory model: FSRS-6 with its published default weights. A pure function from a
// card's memory state, one rating and the answer's time to the next memory state.

#include <array>
#include <cstdint>

#include "srs/records.hpp"

namespace kestrin_srs {

inline constexpr std::int64_t DAY_MS = 86'400'000;
inline constexpr double MIN_INITIAL_STABILITY = 0.001;
inline constexpr double MIN_DIFFICULTY = 1.0;
inline constexpr double MAX_DIFFICULTY = 10.0;
inline constexpr std::int64_t MIN_INTERVAL_DAYS = 1;
inline constexpr std::int64_t MAX_INTERVAL_DAYS = 36'500;

struct Scheduler {
    std::array<double, 21> weights{
        0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001,  1.8722, 0.1666, 0.796,
        1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542,
    };
    double desired_retention = 0.9;

    // The schedule after rating `previous` with `rating` (1 forgot, 2 to 4 remembered with
    // rising ease) at `now`, ms since the epoch. Times far apart saturate instead of
    // overflowing. A rating outside 1 to 4 is a caller's error: callers skip such ratings.
    Schedule review(const Schedule& previous, std::uint8_t rating, std::int64_t now) const;

    // The interval in days for a stability: within 1 to 36,500.
    std::int64_t interval_days(double stability) const;

    // Whole days from `last_review` to `now`: 0 when absent or in the future.
    static std::int64_t elapsed_days(std::optional<std::int64_t> last_review, std::int64_t now);
};

} // namespace kestrin_srs

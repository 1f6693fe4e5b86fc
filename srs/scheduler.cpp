/*
 * Turns one answer into a card's next schedule from the previous schedule, the rating, the
 * answer's time and the scheduler's own weights. A new card gets its first stability and
 * difficulty from the weights and the rating; any other goes from elapsed whole days to
 * retrievability, then through the short-term, forgetting or recall formula. A stability that
 * earns an interval is turned into days and added to the answer's time. Nothing is kept between
 * calls, so a log is replayed by passing each result into the next call, in order.
 */
#include "srs/scheduler.hpp"

#include "base/check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// Every formula below is written in the exact order of its operations, and the build keeps
// the compiler from fusing multiplies and adds, so a review log replays to bit-identical
// schedules on every device.

namespace kestrin_srs {
namespace {

constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

// Overflow needs two numbers of the same sign, so the sign of b alone tells which end was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? I64_MAX : I64_MIN;
    return r;
}

double clamp_difficulty(double d) { return std::clamp(d, MIN_DIFFICULTY, MAX_DIFFICULTY); }

} // namespace

std::int64_t Scheduler::elapsed_days(std::optional<std::int64_t> last_review, std::int64_t now) {
    if (!last_review)
        return 0;
    std::int64_t ms;
    // A last review from outside may lie any distance away; the difference saturates.
    if (__builtin_sub_overflow(now, *last_review, &ms))
        ms = *last_review < 0 ? I64_MAX : 0;
    return std::max<std::int64_t>(ms, 0) / DAY_MS;
}

// Solves the forgetting curve in review for the time at which recall falls to desired_retention.
// At 0.9 the last factor equals f, so the result is the stability rounded: 2.3065 gives 2 days.
std::int64_t Scheduler::interval_days(double stability) const {
    const double p = -1.0 / weights[20];
    const double f = std::pow(0.9, p) - 1.0;
    const double x = stability / f;
    double days = std::round(x * (std::pow(desired_retention, p) - 1.0));
    days = std::clamp(days, double(MIN_INTERVAL_DAYS), double(MAX_INTERVAL_DAYS));
    // A stability that is not a number gives no interval rather than an undefined conversion.
    if (std::isnan(days))
        return 0;
    return std::int64_t(days);
}

Schedule Scheduler::review(const Schedule& previous, std::uint8_t rating, std::int64_t now) const {
    KESTRIN_ASSERT(rating >= 1 && rating <= 4, "a rating outside 1 to 4 reached the scheduler");
    const auto& w = weights;
    const double g = double(rating);

    Schedule next;
    next.last_review = now;
    next.reps = previous.reps + 1;
    next.lapses = previous.lapses;

    // The product is at most 36,500 days of ms, far inside the range, so only the addition needs
    // to saturate.
    auto due_after = [&](double stability) { return saturating_add(now, interval_days(stability) * DAY_MS); };

    if (previous.state == State::New) {
        next.stability = std::max(w[rating - 1], MIN_INITIAL_STABILITY);
        next.difficulty = clamp_difficulty(w[4] - std::exp(w[5] * (g - 1.0)) + 1.0);
        if (rating <= 2) {
            next.state = State::Learning;
            next.due = now;
        } else {
            next.state = State::Review;
            next.due = due_after(next.stability);
        }
        return next;
    }

    const double s = previous.stability;
    const double d = previous.difficulty;
    const double t = double(elapsed_days(previous.last_review, now));
    const double p = -1.0 / w[20];
    const double f = std::pow(0.9, p) - 1.0;
    // When t equals s this is 0.9, whatever w[20] is.
    const double r = std::pow(t * f / s + 1.0, -w[20]);

    const double d1 = d + (10.0 - d) * ((g - 3.0) * w[6]) / -9.0;
    // Pulls slightly towards the unclamped first difficulty of rating 4, about -4.77: a card at 10
    // rated 1 gets 0.999 * 10 - 0.00477, about 9.985.
    const double d2 = w[7] * (w[4] - std::exp(3.0 * w[5]) + 1.0) + (1.0 - w[7]) * d1;
    next.difficulty = clamp_difficulty(d2);

    double stability;
    // t holds whole days, so this means the same day, or a last review in the future.
    if (t < 1.0) {
        double m = std::exp(w[17] * (w[18] + g - 3.0)) * std::pow(s, -w[19]);
        if (rating >= 3)
            m = std::max(m, 1.0);
        stability = s * m;
    } else if (rating == 1) {
        const double forget =
            w[11] * std::pow(d, -w[12]) * (std::pow(s + 1.0, w[13]) - 1.0) * std::exp(w[14] * (1.0 - r));
        stability = std::min(forget, s / std::exp(w[17] * w[18]));
    } else {
        const double h = rating == 2 ? w[15] : 1.0;
        const double b = rating == 4 ? w[16] : 1.0;
        stability = s * (1.0 + b * (h * ((11.0 - d) * std::exp(w[8]) * std::pow(s, -w[9]) *
                                         (std::exp(w[10] * (1.0 - r)) - 1.0))));
    }
    next.stability = stability;

    if (rating == 1) {
        // Only leaving Review counts a lapse; failing again in Relearning does not. The explicit
        // State gives both arms one type, as State and its Value convert to each other.
        next.state = previous.state == State::Review ? State(State::Relearning) : previous.state;
        if (previous.state == State::Review)
            next.lapses = previous.lapses + 1;
        next.due = now;
    } else if (rating == 2 && previous.state != State::Review) {
        next.state = previous.state;
        next.due = now;
    } else {
        next.state = State::Review;
        next.due = due_after(stability);
    }
    return next;
}

} // namespace kestrin_srs

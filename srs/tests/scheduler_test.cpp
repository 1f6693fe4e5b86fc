/*
 * Checks the scheduler with its default weights, from single ratings to a whole log passed through
 * review step by step. Two builders supply the starting cards: one never rated, and one already
 * rated with a chosen stability, difficulty, last review and state. Tables cover the branches for
 * first ratings, forgetting and intervals, while the other cases test bounds that must hold, such
 * as the difficulty range and the ends of the 64-bit time range. Times are offsets from one fixed
 * instant, so no result depends on the clock.
 */
#include "srs/scheduler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace kestrin_srs;

namespace {

constexpr std::int64_t T0 = 1'767'225'600'000; // 2026-01-01 00:00:00 UTC
constexpr std::int64_t HOUR = 3'600'000;
constexpr std::int64_t I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t I64_MIN = std::numeric_limits<std::int64_t>::min();

// One instance serves all the tests, since review is const and keeps nothing between calls.
const Scheduler FSRS;

// Fields left out take their defaults, so stability, difficulty, reps and lapses start at zero.
Schedule fresh(std::int64_t created_at = T0) {
    return Schedule{.state = State::New, .due = created_at, .last_review = std::nullopt};
}

// The due time is only a filler here: review never reads the previous due time, only the last
// review.
Schedule reviewed(double stability, double difficulty, std::int64_t last_review, State state = State::Review,
                  std::uint32_t lapses = 0) {
    return Schedule{.state = state,
                    .due = last_review,
                    .stability = stability,
                    .difficulty = difficulty,
                    .reps = 3,
                    .lapses = lapses,
                    .last_review = last_review};
}

// The card was created five days before the answer, which must not matter: a first due time counts
// from the answer. Intervals are the rounded stabilities, 2.3065 to 2 days and 8.2956 to 8.
TEST(Scheduler, FirstRating) {
    struct Case {
        std::uint8_t rating;
        State state;
        double stability, difficulty;
        std::int64_t due_days;
    };
    const Case cases[] = {
        {1, State::Learning, 0.212, 6.4133, 0},
        {2, State::Learning, 1.2931, 5.1122, 0},
        {3, State::Review, 2.3065, 2.1181, 2},
        {4, State::Review, 8.2956, 1.0, 8}, // raw difficulty about -4.77, raised to 1
    };
    for (const auto& c : cases) {
        Schedule prev = fresh(T0 - 5 * DAY_MS);
        prev.lapses = 4; // carried over as it is
        auto s = FSRS.review(prev, c.rating, T0);
        SCOPED_TRACE(int(c.rating));
        EXPECT_EQ(s.state, c.state);
        // Exact equality holds because the first stability is a weight taken unchanged; the
        // difficulty goes through exp and is listed to four decimals.
        EXPECT_EQ(s.stability, c.stability);
        EXPECT_NEAR(s.difficulty, c.difficulty, 1e-4);
        EXPECT_EQ(s.due, T0 + c.due_days * DAY_MS);
        EXPECT_EQ(s.reps, 1u);
        EXPECT_EQ(s.lapses, 4u);
        EXPECT_EQ(s.last_review, T0);
    }
}

// Every field of the odd card is filled with a value that would show up if it leaked into the
// result. Equality compares all fields, so after the two counters are set by hand nothing else may
// differ from a fresh card.
TEST(Scheduler, OfANewCardReadsOnlyRepsAndLapses) {
    Schedule odd{.state = State::New,
                 .due = 42,
                 .stability = 99.0,
                 .difficulty = 9.0,
                 .reps = 7,
                 .lapses = 2,
                 .last_review = T0 - 400 * DAY_MS};
    auto s = FSRS.review(odd, 3, T0);
    auto expected = FSRS.review(fresh(), 3, T0);
    expected.reps = 8;
    expected.lapses = 2;
    EXPECT_EQ(s, expected);
}

// A log through every branch, checked against values worked out independently from the
// published formulas: short-term steps on the same day, forgetting, recall with each of
// the ratings 2 to 4, and a long gap.
TEST(Scheduler, ReplaysAReviewLog) {
    struct Step {
        std::uint8_t rating;
        std::int64_t at;
        State state;
        std::int64_t due;
        double stability, difficulty;
        std::uint32_t reps, lapses;
    };
    // Both at and due are ms after T0. The 5 ms in the second row matter to the third: it comes
    // 950,399,995 ms later, which counts as 10 whole days, not 11. The fourth and fifth rows
    // follow an hour apart and take the short-term formula, while the sixth comes 25 hours on and
    // counts as one day.
    const Step steps[] = {
        {3, 0, State::Review, 172800000, 2.3065, 2.118103970459015, 1, 0},
        // Two days later, 5 ms past the whole day.
        {3, 172800005, State::Review, 1123200005, 10.964332335820703, 2.1112142357853942, 2, 0},
        {1, 1123200000, State::Relearning, 1123200000, 1.522138154964894, 7.392238132342694, 3, 1},
        {1, 1126800000, State::Relearning, 1126800000, 0.5256857872971794, 9.128074776178583, 4, 1},
        {2, 1130400000, State::Relearning, 1130400000, 0.33495375162784513, 9.406403774008751, 5, 1},
        {3, 1220400000, State::Review, 1306800000, 1.015571831782955, 9.39222573953158, 6, 1},
        {4, 2592000000, State::Review, 3196800000, 7.274522405044674, 9.17436427326041, 7, 1},
        {2, 7776000000, State::Review, 9244800000, 16.904981560773756, 9.437132899262233, 8, 1},
        {1, 7862400000, State::Relearning, 7862400000, 1.488129399510818, 9.800217780780619, 9, 2},
        {3, 7862400001, State::Review, 8035200001, 1.5232391475697333, 9.785645932296676, 10, 2},
        {4, 34560000000, State::Review, 35683200000, 13.267028812121303, 9.699247161066618, 11, 2},
    };
    Schedule s = fresh();
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE(i);
        // Each result is the next input, so an error in one step also shows in the steps after it.
        s = FSRS.review(s, step.rating, T0 + step.at);
        EXPECT_EQ(s.state, step.state);
        EXPECT_EQ(s.due - T0, step.due);
        // This allows a few units in the last place against the listed decimals; the second replay
        // below is compared exactly.
        EXPECT_DOUBLE_EQ(s.stability, step.stability);
        EXPECT_DOUBLE_EQ(s.difficulty, step.difficulty);
        EXPECT_EQ(s.reps, step.reps);
        EXPECT_EQ(s.lapses, step.lapses);
        EXPECT_EQ(s.last_review, T0 + step.at);
    }

    // The same log replayed again gives bit-identical schedules.
    Schedule again = fresh();
    for (const auto& step : steps)
        again = FSRS.review(again, step.rating, T0 + step.at);
    EXPECT_EQ(again, s);
}

TEST(Scheduler, ForgettingAfterADayOrMore) {
    // A review card: the forget formula, capped by the stability divided by the short-term
    // factor of rating 3, becomes relearning and counts a lapse.
    const double cap = std::exp(0.5425 * 0.0912);
    struct Case {
        State from, to;
        double stability, difficulty;
        std::int64_t days;
        double expected_stability;
        std::uint32_t lapses;
    };
    // With stability 0.1, after 100 days retrievability is about 0.35 and the forget formula gives
    // about 0.111, so the cap of about 0.095 wins. After one day retrievability is about 0.69 and
    // the formula's 0.062 stays below the cap. Only the card that starts in Review counts a lapse.
    const Case cases[] = {
        {State::Review, State::Relearning, 0.1, 1.0, 100, 0.1 / cap, 1},
        {State::Learning, State::Learning, 0.1, 1.0, 100, 0.1 / cap, 0},
        {State::Relearning, State::Relearning, 0.1, 1.0, 100, 0.1 / cap, 0},
        // Only one day on, retrievability is still high and the forget formula is the smaller.
        {State::Relearning, State::Relearning, 0.1, 1.0, 1, 0.062453843433695873, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(State(c.from).name()) + " " + std::to_string(c.days));
        auto s = FSRS.review(reviewed(c.stability, c.difficulty, T0, c.from), 1, T0 + c.days * DAY_MS);
        EXPECT_EQ(s.state, c.to);
        EXPECT_DOUBLE_EQ(s.stability, c.expected_stability);
        EXPECT_LE(s.stability, c.stability / cap);
        EXPECT_EQ(s.due, T0 + c.days * DAY_MS);
        EXPECT_EQ(s.lapses, c.lapses);
    }
}

TEST(Scheduler, SameDayRatingsUseTheShortTermFactor) {
    // Learning rated 1 again within the hour: stability shrinks by about 0.393.
    auto learning = FSRS.review(fresh(), 1, T0);
    auto again = FSRS.review(learning, 1, T0 + HOUR);
    EXPECT_EQ(again.state, State::Learning);
    // The factor is exp(0.5425 * (0.0912 - 2)) * 0.212^-0.0658, about 0.355 * 1.108.
    EXPECT_NEAR(again.stability / learning.stability, 0.393192, 1e-6);
    EXPECT_EQ(again.due, T0 + HOUR);
    EXPECT_EQ(again.lapses, 0u);

    // A same-day success never lowers stability, and raises small ones (below about 2.121).
    struct Case {
        double stability;
        bool grows;
    };
    // For rating 3 the factor reaches 1 where s^0.0658 equals exp(0.5425 * 0.0912), at about
    // 2.121. The values 2.1 and 2.13 sit on either side of it.
    for (const Case& c : {Case{0.5, true}, Case{2.1, true}, Case{2.13, false}, Case{50.0, false}}) {
        for (std::uint8_t rating : {3, 4}) {
            // At 23 hours the elapsed time is still 0 whole days, so the short-term formula
            // applies.
            auto s = FSRS.review(reviewed(c.stability, 5.0, T0), rating, T0 + 23 * HOUR);
            SCOPED_TRACE(std::to_string(c.stability) + " rated " + std::to_string(rating));
            EXPECT_GE(s.stability, c.stability);
            // Rating 4 has a larger factor, about 1.40 even at stability 50, so it grows in all
            // four cases and the flag describes rating 3 alone.
            if (rating == 3) {
                EXPECT_EQ(s.stability > c.stability, c.grows);
            }
            EXPECT_EQ(s.state, State::Review);
        }
    }

    // A review card rated 1 on the same day still lapses, with the short-term stability.
    auto lapse = FSRS.review(reviewed(5.0, 5.0, T0), 1, T0 + HOUR);
    EXPECT_EQ(lapse.state, State::Relearning);
    EXPECT_EQ(lapse.lapses, 1u);
    // Rating 1 has no floor of 1 on its factor: here it is about 0.32, taking 5.0 down to about
    // 1.6.
    EXPECT_LT(lapse.stability, 5.0);
}

// The two delays reach different stability formulas, short-term after an hour and recall after
// three days, but the state and due time must follow the same rule in both. The lapse count starts
// at 1 to show that neither rating changes it.
TEST(Scheduler, LearningStaysDueUntilRatedThreeOrFour) {
    for (State from : {State::Learning, State::Relearning}) {
        for (std::int64_t later : {HOUR, 3 * DAY_MS}) {
            SCOPED_TRACE(std::string(from.name()) + " after " + std::to_string(later));
            auto hard = FSRS.review(reviewed(1.0, 5.0, T0, from, 1), 2, T0 + later);
            EXPECT_EQ(hard.state, from);
            EXPECT_EQ(hard.due, T0 + later);
            EXPECT_EQ(hard.lapses, 1u);
            auto good = FSRS.review(reviewed(1.0, 5.0, T0, from, 1), 3, T0 + later);
            EXPECT_EQ(good.state, State::Review);
            // Leaving the learning states gives an interval of at least one day, however small the
            // stability.
            EXPECT_GE(good.due, T0 + later + DAY_MS);
            EXPECT_EQ(good.lapses, 1u);
        }
    }
}

// Both cards start on a bound and are pushed outwards daily. Rating 4 at difficulty 1 gives about
// -2 before clamping, so it returns to exactly 1.
TEST(Scheduler, DifficultyStaysWithinOneToTen) {
    Schedule easy = reviewed(3.0, 1.0, T0), hard = reviewed(3.0, 10.0, T0);
    for (int i = 1; i <= 20; ++i) {
        easy = FSRS.review(easy, 4, T0 + i * DAY_MS);
        hard = FSRS.review(hard, 1, T0 + i * DAY_MS);
        EXPECT_EQ(easy.difficulty, 1.0);
        // Mean reversion keeps the hardest card just under 10.
        EXPECT_LE(hard.difficulty, 10.0);
        // Repeated rating 1 settles about 0.02 below 10, where the push upwards balances the pull
        // of the mean reversion.
        EXPECT_GT(hard.difficulty, 9.9);
    }
}

TEST(Scheduler, Intervals) {
    struct Case {
        double stability;
        std::int64_t days;
    };
    // At the default retention the interval is the rounded stability, held within 1 to 36,500. The
    // values keep clear of exact halves, because dividing and multiplying by nearly equal factors
    // can shift the last bits and tip the rounding. 36,499.6 reaches the top by rounding, 36,600
    // by the clamp.
    const Case cases[] = {
        {0.0, 1},           {0.001, 1},  {0.49, 1},          {1.49, 1},          {1.51, 2},
        {2.3065, 2},        {10.96, 11}, {36'499.6, 36'500}, {36'600.0, 36'500}, {1e300, 36'500},
        {INFINITY, 36'500}, {NAN, 0}, // never from a replayed log; a defined answer all the same
    };
    for (const auto& c : cases)
        EXPECT_EQ(FSRS.interval_days(c.stability), c.days) << c.stability;
}

TEST(Scheduler, TimesFromOutsideSaturate) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> last_review;
        std::int64_t now, days;
    };
    // In the last three rows the subtraction itself overflows. The sign of the last review then
    // decides the answer: the largest difference for a negative one, zero for a positive one.
    const Case cases[] = {
        {"never rated", std::nullopt, T0, 0},
        {"23:59:59.999 later", T0, T0 + DAY_MS - 1, 0},
        {"one day later", T0, T0 + DAY_MS, 1},
        {"clock went back", T0, T0 - 30 * DAY_MS, 0},
        {"from the far past", I64_MIN, I64_MAX, I64_MAX / DAY_MS},
        {"from the far past to now", I64_MIN, T0, I64_MAX / DAY_MS},
        {"from the far future", I64_MAX, I64_MIN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Scheduler::elapsed_days(c.last_review, c.now), c.days) << c.what;

    // A last review far in the past recalls with retrievability near 0; nothing overflows.
    auto s = FSRS.review(reviewed(10.0, 5.0, I64_MIN), 3, T0);
    EXPECT_TRUE(std::isfinite(s.stability));
    EXPECT_GT(s.stability, 10.0);
    EXPECT_EQ(s.due, T0 + FSRS.interval_days(s.stability) * DAY_MS);

    // One in the future counts as the same day.
    auto back = FSRS.review(reviewed(10.0, 5.0, T0 + 90 * DAY_MS), 3, T0);
    // Zero elapsed days select the short-term formula, whose factor of about 0.90 is raised to 1
    // for rating 3, so the stability comes back exactly.
    EXPECT_EQ(back.stability, 10.0);

    // A due time past the end of time stays at its end.
    auto late = FSRS.review(reviewed(10.0, 5.0, I64_MAX - DAY_MS), 3, I64_MAX - 1);
    EXPECT_EQ(late.due, I64_MAX);
    auto first = FSRS.review(fresh(), 4, I64_MAX);
    EXPECT_EQ(first.due, I64_MAX);
}

// Each call runs in a child process that must die with this text in its error output. The ratings
// are the nearest ones outside the range; without the check, 5 would read weights[4] as a first
// stability.
TEST(SchedulerDeath, RatingOutsideOneToFour) {
    EXPECT_DEATH((void)FSRS.review(fresh(), 0, T0), "rating outside 1 to 4");
    EXPECT_DEATH((void)FSRS.review(fresh(), 5, T0), "rating outside 1 to 4");
}

} // namespace

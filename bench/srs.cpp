// The scheduler's cost: one answer, and the replay of a long review log that the schedule
// rebuild runs on every answer.

#include "srs/scheduler.hpp"

#include <benchmark/benchmark.h>

#include <vector>

using namespace kestrin_srs;

namespace {

constexpr std::int64_t T0 = 1'767'225'600'000;

struct Answer {
    std::uint8_t rating;
    std::int64_t at;
};

// A varied log: mostly remembered, some forgotten, gaps from minutes to weeks.
std::vector<Answer> make_log(std::size_t n) {
    std::vector<Answer> log;
    std::int64_t at = T0;
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        std::uint8_t rating = std::uint8_t(1 + (x >> 16) % 4);
        at += std::int64_t((x >> 8) % (20 * 24)) * 3'600'000 + 60'000;
        log.push_back({rating, at});
    }
    return log;
}

void BM_ReviewOne(benchmark::State& state) {
    const Scheduler scheduler;
    Schedule card{.state = State::Review,
                  .due = T0,
                  .stability = 12.5,
                  .difficulty = 5.2,
                  .reps = 6,
                  .lapses = 1,
                  .last_review = T0 - 10 * DAY_MS};
    for (auto _ : state) {
        benchmark::DoNotOptimize(card);
        benchmark::DoNotOptimize(scheduler.review(card, 3, T0));
    }
}
BENCHMARK(BM_ReviewOne);

void BM_Replay100(benchmark::State& state) {
    const Scheduler scheduler;
    const auto log = make_log(100);
    for (auto _ : state) {
        Schedule s{.state = State::New, .due = T0, .last_review = std::nullopt};
        for (const auto& a : log)
            s = scheduler.review(s, a.rating, a.at);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(log.size()));
}
BENCHMARK(BM_Replay100);

} // namespace

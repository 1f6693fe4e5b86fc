// Frame runtime pieces between and inside frames: the wake level with nothing pending,
// scheduling many delays into a long timer list, and a long frame cut at due timers.

#include <benchmark/benchmark.h>

#include <vector>

#include "quarn/quarn/runtime/frame/driver.hpp"
#include "quarn/quarn/runtime/frame/timers.hpp"
#include "quarn/quarn/runtime/frame/wake_level.hpp"

namespace {

using namespace quarn::runtime::frame;

void BM_WakeLevelNothingPending(benchmark::State& state) {
    const PendingWork work;
    const std::vector<double> timers{5.0};
    const std::vector<Delay> wake_after;
    for (auto _ : state) {
        int level = must_draw(work, timers, 1.0) ? 2 : level_after_tick(false, wake_after, false);
        benchmark::DoNotOptimize(level);
    }
}
BENCHMARK(BM_WakeLevelNothingPending);

void BM_ThousandDelaysIntoTenThousandTimers(benchmark::State& state) {
    std::vector<double> base;
    for (int i = 0; i < 10'000; ++i)
        base.push_back(1.0 + i * 0.001);
    std::vector<Delay> delays;
    for (std::uint32_t i = 0; i < 1'000; ++i)
        delays.push_back({i % 7, (i * 7'919'777u) % 1'000'000'000u});
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> timers = base;
        std::vector<Delay> d = delays;
        state.ResumeTiming();
        schedule_wakes(timers, d, 0.5);
        benchmark::DoNotOptimize(timers.data());
    }
}
BENCHMARK(BM_ThousandDelaysIntoTenThousandTimers)->Unit(benchmark::kMicrosecond);

// A quarter-second frame with fifteen timers due inside it, on a runtime whose step only
// moves the clock and drops due timers.
struct Clocked final : Stepped {
    double now = 0;
    std::vector<double> timers;
    bool wall_clock() const override { return false; }
    double time() const override { return now; }
    std::optional<double> next_deadline() const override {
        return quarn::runtime::frame::next_deadline(timers, std::nullopt);
    }
    bool step(double total, double, double) override {
        now += total;
        drop_due(timers, now);
        return !timers.empty();
    }
    void hold_input() override {}
    void release_input() override {}
};

void BM_QuarterSecondFrameWithFifteenDueTimers(benchmark::State& state) {
    Clocked c;
    c.timers.reserve(15);
    for (auto _ : state) {
        c.now = 0;
        c.timers.clear();
        for (int i = 1; i <= 15; ++i)
            c.timers.push_back(i * 0.0166);
        frame_split(c, 0.25 - 1.0 / 120, 1.0 / 120);
        benchmark::DoNotOptimize(c.now);
    }
}
BENCHMARK(BM_QuarterSecondFrameWithFifteenDueTimers);

} // namespace

// Frame runtime pieces between and inside frames: the wake level with nothing pending,
// scheduling many delays into a long timer list, and a long frame cut at due timers; then the
// same on a whole runtime: an empty runtime's step (and what it allocates), its wake level,
// and a long frame cut at fifteen due timers.

#include <benchmark/benchmark.h>

#include <vector>

#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/quarn/runtime/core/driver.hpp"
#include "quarn/quarn/runtime/core/timers.hpp"
#include "quarn/quarn/runtime/core/wake_level.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/frame/wake.hpp"

struct BenchState {
    int n = 0;
};
template class quarn::runtime::Runtime<BenchState>;

namespace {

using namespace quarn::runtime::frame;

void BM_WakeLevelNothingPending(benchmark::State& state) {
    const PendingWork work;
    const std::vector<double> timers{5.0};
    const std::vector<Delay> wake_after;
    for (auto _ : state) {
        WakeLevel level =
            must_draw(work, timers, 1.0) ? WakeLevel::Now : level_after_tick(false, wake_after, false);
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

std::unique_ptr<quarn::runtime::Runtime<BenchState>> empty_runtime() {
    auto rt = quarn::runtime::Runtime<BenchState>::make(
        BenchState{}, [](const BenchState&, quarn::runtime::cx::Cx&) { return quarn::el::El{}; }, 800, 600,
        2);
    rt->frame(0); // the first frame builds
    return rt;
}

// A runtime with nothing to do: one frame step per iteration. The allocations counter must
// read 0: a quiet frame allocates nothing.
void BM_EmptyRuntimeStep(benchmark::State& state) {
    auto rt = empty_runtime();
    namespace alloc = quarn_motion::alloc_counter;
    alloc::allocations = 0;
    alloc::counting = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(rt->frame(1.0 / 120));
    alloc::counting = false;
    state.counters["allocations"] = static_cast<double>(alloc::allocations.load());
}
BENCHMARK(BM_EmptyRuntimeStep);

void BM_RuntimeWakeNeedNothingPending(benchmark::State& state) {
    auto rt = empty_runtime();
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::runtime::wake_need(rt->core()));
}
BENCHMARK(BM_RuntimeWakeNeedNothingPending);

void BM_RuntimeQuarterSecondFrameWithFifteenDueTimers(benchmark::State& state) {
    auto rt = empty_runtime();
    auto& timers = rt->core().timers;
    timers.reserve(15);
    for (auto _ : state) {
        timers.clear();
        for (int i = 1; i <= 15; ++i)
            timers.push_back(rt->core().time + i * 0.0166);
        rt->frame_split(0.25 - 1.0 / 120, 1.0 / 120);
    }
}
BENCHMARK(BM_RuntimeQuarterSecondFrameWithFifteenDueTimers)->Unit(benchmark::kMicrosecond);

} // namespace

// The window shell's per-frame costs: a closing pane's content fade keyed to its spring (a
// search along the spring for the threshold's crossing).
//
//   taskset -c 7 build/bench/bench_kit_shell

#include <benchmark/benchmark.h>

#include "quarn/kit/shell/pane_motion.hpp"

namespace {

void BM_ClosingPaneMotionWithThreshold(benchmark::State& st) {
    const auto spring = quarn_motion::spring::Spring::make(0.45f, 0);
    for (auto _ : st)
        benchmark::DoNotOptimize(quarn_kit::shell::split::pane_motion(false, false, spring, 0.02f, 0));
}
BENCHMARK(BM_ClosingPaneMotionWithThreshold)->Unit(benchmark::kMicrosecond);

} // namespace

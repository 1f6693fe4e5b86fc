// One growth-track step (goal: under 50 ns): a track following a goal that keeps moving away,
// in its capped-speed mode and with a spring of its own.

#include <benchmark/benchmark.h>

#include "quarn/quarn/growth/grow_track.hpp"

namespace {

using namespace quarn::growth;

void BM_GrowTrackStep(benchmark::State& state) {
    GrowTrack t;
    KindSpec kind;
    kind.custom = state.range(0) != 0;
    t.set_kind(false, false, kind);
    const GrowConfig config;
    const quarn_motion::spring::Spring base{0.32f, 0.0f};
    float goal = 0;
    for (auto _ : state) {
        goal = goal > 100000 ? 0 : goal + 3; // a stream that keeps growing
        t.goal = goal;
        benchmark::DoNotOptimize(t.step(config, false, 0.32f, base));
        if (t.value > 100000)
            t.reset();
    }
}
// 0: the capped speed; 1: a spring of its own.
BENCHMARK(BM_GrowTrackStep)->Arg(0)->Arg(1);

} // namespace

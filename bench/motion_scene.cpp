// One scene step of a busy window: 2,000 present nodes of which 200 animate.
// Goal: under 0.5 ms on one core, with no allocation once warmed up (checked by
// quarn/motion/tests/scene_alloc_test.cpp).

#include <benchmark/benchmark.h>

#include "quarn/motion/tests/scene_workload.hpp"

static void BM_SceneStep2000Nodes200Moving(benchmark::State& state) {
    quarn_motion::workload::BusyScene busy;
    for (int i = 0; i < 120; ++i) // warm up: every moving row in flight, every list grown
        busy.step();
    std::size_t animating = 0;
    for (auto _ : state) {
        busy.step();
        animating += busy.scene.store.active.size();
    }
    state.counters["active_tracks"] = double(animating) / double(state.iterations());
}
BENCHMARK(BM_SceneStep2000Nodes200Moving)->Unit(benchmark::kMicrosecond);

// A still frame of the same window: nothing moves, nothing is sampled.
static void BM_SceneStillFrame2000Nodes(benchmark::State& state) {
    quarn_motion::workload::BusyScene busy;
    busy.step();
    double t = 1.0;
    for (auto _ : state) {
        t += 1.0 / 60;
        busy.scene.set_time(t);
        benchmark::DoNotOptimize(busy.scene.frame());
    }
}
BENCHMARK(BM_SceneStillFrame2000Nodes)->Unit(benchmark::kMicrosecond);

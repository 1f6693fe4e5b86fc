// Motion engine speed: one store tick with 10,000 running lanes (goal: under 1 ms on one
// core) and one spring sample (goal: under 50 ns).

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "quarn/motion/easing.hpp"
#include "quarn/motion/spring.hpp"
#include "quarn/motion/store/store.hpp"

namespace {

using namespace quarn_motion;

// 10,000 one-lane tracks on long springs (a mix of the three regimes and tweens), ticked at
// times inside their motion so none settles.
void BM_StoreTick10k(benchmark::State& state) {
    store::AnimationStore s;
    const float bounces[] = {0.3f, 0.0f, -0.4f};
    for (std::uint64_t node = 0; node < 10000; ++node) {
        const std::uint32_t track = s.ensure(node, 1, 0, std::array{0.0f}, 1);
        layer::MotionSpec spec;
        spec.layer = node % 4 == 3 ? layer::Layer::tween(50.0f, easing::EASE_IN_OUT)
                                   : layer::Layer::spring(20.0f, bounces[node % 3]);
        s.animate_raw(track, std::array{1000.0f + float(node)}, spec);
    }
    std::size_t frame = 0;
    for (auto _ : state) {
        s.advance_time(1.0 + double(frame++ % 600) / 60.0);
        s.tick();
        benchmark::DoNotOptimize(s.value.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_StoreTick10k)->Unit(benchmark::kMicrosecond);

void BM_SpringSample(benchmark::State& state) {
    const spring::Spring s = spring::Spring::make(0.4f, static_cast<float>(state.range(0)) / 10.0f);
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.001f;
        if (t > 2.0f)
            t = 0.0f;
        benchmark::DoNotOptimize(s.sample(0.0f, 10.0f, 100.0f, t));
    }
}
// Bounce 3 / 10 under-damped, 0 critical, −4 / 10 over-damped.
BENCHMARK(BM_SpringSample)->Arg(3)->Arg(0)->Arg(-4);

void BM_CubicBezier(benchmark::State& state) {
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.0007f;
        if (x > 1.0f)
            x = 0.0f;
        benchmark::DoNotOptimize(easing::EASE.eval_with_slope(x));
    }
}
BENCHMARK(BM_CubicBezier);

} // namespace

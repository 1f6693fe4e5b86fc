// The cache layer's content hash over 10,000 instances: what a recorded cache root costs
// beyond painting its subtree, paid again every frame it records.

#include <benchmark/benchmark.h>

#include <vector>

#include "quarn/quarn/runtime/paint/cache_layer.hpp"

namespace {

using namespace quarn;
using render::F4;
using render::Instance;

void BM_ContentHash(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<Instance> list{Instance::begin_layer(F4{10, 20, 800, 600}, render::NO_CLIP, {})};
    for (std::size_t i = 0; i < n; ++i) {
        Instance b;
        b.rect = F4{10.0f + float(i % 80) * 10, 20.0f + float(i / 80) * 5, 9, 4};
        b.radii = F4{2, 2, 2, 2};
        b.fill = F4{0.2f, 0.4f, float(i % 7) / 7, 1};
        b.clip = F4{10, 20, 810, 620};
        list.push_back(b);
    }
    runtime::cache_layer::CacheLayer layer;
    layer.key = 7;
    layer.origin[0] = 10;
    layer.origin[1] = 20;
    for (auto _ : state)
        benchmark::DoNotOptimize(runtime::cache_layer::content_hash(list, 0, layer));
    state.counters["instances"] = static_cast<double>(n);
}
BENCHMARK(BM_ContentHash)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

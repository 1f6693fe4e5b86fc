// The playground navigator's rows over 1,000 entries in 50 groups of two levels, with and
// without a filter.
//
//   taskset -c 7 build/bench/bench_playground

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/quarn/playground/model/tree.hpp"

namespace {

using namespace quarn::playground;

Model thousand() {
    std::vector<Entry> scenes;
    for (int i = 0; i < 1000; ++i)
        scenes.push_back({"Group " + std::to_string(i % 10) + "/Sub " + std::to_string(i % 5) + "/Entry " +
                              std::to_string(i),
                          EntryKind::Scene,
                          {},
                          {},
                          false});
    Model m = Model::build(std::move(scenes), {}, {}, false);
    m.open = true;
    return m;
}

void BM_Rows1000(benchmark::State& st) {
    const Model m = thousand();
    for (auto _ : st)
        benchmark::DoNotOptimize(tree::rows(m));
}
BENCHMARK(BM_Rows1000)->Unit(benchmark::kMillisecond);

void BM_Rows1000Filtered(benchmark::State& st) {
    Model m = thousand();
    m.filter = "sub 3 entry";
    for (auto _ : st)
        benchmark::DoNotOptimize(tree::rows(m));
}
BENCHMARK(BM_Rows1000Filtered)->Unit(benchmark::kMillisecond);

} // namespace

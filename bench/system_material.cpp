// A window's outline and material regions: the Shape spans of a 1040×680 window with 12-pixel
// corners (circular and continuous), and a materials sync over unchanged regions, which must
// find nothing to write.

#include <benchmark/benchmark.h>

#include <vector>

#include "quarn/quarn/system_material/system_material.hpp"

namespace {

using namespace quarn::system_material;

void BM_WindowShapeSpans(benchmark::State& state) {
    const bool continuous = state.range(0) != 0;
    std::vector<Span> spans;
    for (auto _ : state) {
        spans.clear();
        rounded_spans(0, 0, 1040, 680, 12, continuous, spans);
        benchmark::DoNotOptimize(spans.data());
    }
    state.counters["spans"] = static_cast<double>(spans.size());
}
BENCHMARK(BM_WindowShapeSpans)->Arg(0)->Arg(1);

void BM_MaterialsSyncUnchanged(benchmark::State& state) {
    Materials m(MaterialMode::Default);
    m.update(true, true, true);
    std::vector<MaterialRequest> regions;
    for (std::uint64_t i = 0; i < 4; ++i)
        regions.push_back({20.0f + 260.0f * i, 40, 240, 600, i + 1, 24, 1, false, true});
    m.sync(regions, 2.0f);
    std::int64_t writes = 0;
    for (auto _ : state)
        writes += m.sync(regions, 2.0f);
    state.counters["writes"] = static_cast<double>(writes);
}
BENCHMARK(BM_MaterialsSyncUnchanged);

} // namespace

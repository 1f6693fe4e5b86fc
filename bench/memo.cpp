// Memo and flattening costs for a 10,000-element memoised card grid: an unchanged frame
// (every tile a memo hit, every range taken over), the same frame with reuse off (hits
// flattened again from their shared bodies), and a cold flatten of the built tree.
//
//   taskset -c 3 build/bench/bench_memo --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>

#include <vector>

#include "quarn/quarn/runtime/flatten/flatten.hpp"
#include "quarn/quarn/runtime/flatten/frame.hpp"
#include "quarn/quarn/runtime/flatten/tests/card_grid.hpp"

namespace {

using namespace quarn;
using runtime::flatten::testing::Grid;

// 3,300 tiles of three elements, 165 rows and the root: 10,066 elements.
constexpr std::size_t TILES = 3300, PER_ROW = 20;

// The grid after its first frame (or two), so the next frame is an unchanged one.
struct Warm {
    Grid grid = Grid::make(TILES, PER_ROW);
    runtime::flatten::Window w;
    explicit Warm(int frames) {
        for (int i = 0; i < frames; ++i)
            frame();
    }
    runtime::flatten::PassStats frame() {
        return runtime::flatten::measure(w, {}, {}, [&] { return grid.view(); });
    }
};

void BM_UnchangedFrameWithReuse(benchmark::State& state) {
    Warm warm(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(warm.frame().taken);
    state.counters["nodes"] = static_cast<double>(warm.w.nodes.size());
}
BENCHMARK(BM_UnchangedFrameWithReuse)->Unit(benchmark::kMicrosecond);

// The view alone on an unchanged frame: every tile a hit handing out a placeholder.
void BM_UnchangedViewOnly(benchmark::State& state) {
    Warm warm(1);
    for (auto _ : state) {
        memo::Guard g = memo::enter(std::move(warm.w.cache), {}, {});
        el::El root = warm.grid.view();
        warm.w.cache = std::move(g).finish().cache;
        benchmark::DoNotOptimize(root.children_.size());
    }
}
BENCHMARK(BM_UnchangedViewOnly)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrameWithoutReuse(benchmark::State& state) {
    Warm warm(1);
    for (auto _ : state) {
        warm.w.cache.ranges.clear(); // every hit is flattened again from its body
        benchmark::DoNotOptimize(warm.frame().hits);
    }
}
BENCHMARK(BM_UnchangedFrameWithoutReuse)->Unit(benchmark::kMicrosecond);

void BM_ColdFlatten(benchmark::State& state) {
    Grid grid = Grid::make(TILES, PER_ROW);
    for (auto _ : state) {
        state.PauseTiming();
        el::El root = grid.view(); // no memo pass: the whole tree is built
        runtime::flatten::Window w;
        std::vector<runtime::Node> nodes;
        std::vector<memo::Span> spans;
        std::vector<memo::ReusedRange> moved;
        std::vector<std::uint64_t> stack;
        std::string path;
        runtime::flatten::Context cx{
            nodes, path, w.tree, w.layout_nodes, spans, stack, runtime::flatten::Reuse{}};
        state.ResumeTiming();
        runtime::flatten::Inherit in;
        in.inherited = {0.3f, 0.0f};
        benchmark::DoNotOptimize(runtime::flatten::flatten_with_buf(std::move(root), in, cx));
        state.PauseTiming();
        state.counters["nodes"] = static_cast<double>(nodes.size());
        { auto drop = std::move(nodes); }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ColdFlatten)->Unit(benchmark::kMicrosecond);

} // namespace

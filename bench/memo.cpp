// Memo and flattening costs for a 10,000-element memoised card grid: an unchanged frame
// (every tile a memo hit, every range taken over), the same frame with reuse off (hits
// flattened again from their shared bodies), and a cold flatten of the built tree (over fresh
// memory as the kernel hands it out, and over a heap that keeps freed memory).
//
//   taskset -c 3 build/bench/bench_memo --benchmark_repetitions=5 --benchmark_report_aggregates_only

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <memory>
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

long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// A new window's first flatten of the built tree. `page_faults` counts the first touches of
// fresh memory inside the timed region, per flatten.
void cold_flatten(benchmark::State& state) {
    Grid grid = Grid::make(TILES, PER_ROW);
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        el::El root = grid.view(); // no memo pass: the whole tree is built
        // Held by pointer so the window is torn down outside the timed region too.
        auto w = std::make_unique<runtime::flatten::Window>();
        std::vector<runtime::Node> nodes;
        std::vector<memo::Span> spans;
        std::vector<memo::ReusedRange> moved;
        std::vector<std::uint64_t> stack;
        std::string path;
        runtime::flatten::Context cx{
            nodes, path, w->tree, w->layout_nodes, spans, stack, runtime::flatten::Reuse{}};
        const long before = minor_faults();
        state.ResumeTiming();
        runtime::flatten::Inherit in;
        in.inherited = {0.3f, 0.0f};
        benchmark::DoNotOptimize(runtime::flatten::flatten_with_buf(std::move(root), in, cx));
        state.PauseTiming();
        faults += minor_faults() - before;
        state.counters["nodes"] = static_cast<double>(nodes.size());
        { auto drop = std::move(nodes); }
        w.reset();
        state.ResumeTiming();
    }
    state.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

void BM_ColdFlatten(benchmark::State& state) { cold_flatten(state); }
BENCHMARK(BM_ColdFlatten)->Unit(benchmark::kMicrosecond);

// The same with freed memory kept by the allocator rather than handed back to the kernel, as
// a long-running program's heap is: what is left is the flatten's own work. Registered last,
// since the setting holds for the rest of the process.
void BM_ColdFlattenWarmHeap(benchmark::State& state) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    cold_flatten(state);
}
BENCHMARK(BM_ColdFlattenWarmHeap)->Unit(benchmark::kMicrosecond);

} // namespace

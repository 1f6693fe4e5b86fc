// The headless runner's per-frame outputs over a window of 1,000 keyed elements: the --tree
// document, and a motion-trace line when nothing moved and when every element moved.
//
//   taskset -c 7 build/bench/bench_tooling_run

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/quarn/runtime/frame/step/runtime_impl.hpp"
#include "quarn/quarn/tooling/run/trace.hpp"
#include "quarn/quarn/tooling/run/tree.hpp"

namespace bench_tooling_run {
struct State {
    float shift = 0; // moves every element down when it changes
};
} // namespace bench_tooling_run

template class quarn::runtime::Runtime<bench_tooling_run::State>;

namespace {

using namespace quarn;
using bench_tooling_run::State;

constexpr int ELEMENTS = 1000;

std::unique_ptr<runtime::Runtime<State>> window() {
    auto rt = runtime::Runtime<State>::make(
        State{},
        [](const State& s, runtime::cx::Cx&) {
            el::El root = el::col().key("root").padding(0, 0, s.shift, 0);
            for (int i = 0; i < ELEMENTS; ++i)
                root = std::move(root).child(el::el()
                                                 .key("e" + std::to_string(i))
                                                 .width(float(10 + i % 50))
                                                 .height(2)
                                                 .fill(el::Color{0.2f, 0.3f, 0.4f, 1}));
            return root;
        },
        0, 400, 2200, 2.0f);
    rt->frame(0);
    return rt;
}

void BM_Tree1000(benchmark::State& st) {
    auto rt = window();
    for (auto _ : st)
        benchmark::DoNotOptimize(tooling::tree_text(rt->core(), 1.0, std::nullopt));
}
BENCHMARK(BM_Tree1000)->Unit(benchmark::kMillisecond);

void BM_Trace1000Unchanged(benchmark::State& st) {
    auto rt = window();
    auto trace = tooling::Trace::open("/dev/null", 400, 2200, 60, 2);
    double t = 0;
    trace->write_frame(rt->core(), {}, t, 0);
    for (auto _ : st)
        trace->write_frame(rt->core(), {}, t += 16.667, 0);
}
BENCHMARK(BM_Trace1000Unchanged)->Unit(benchmark::kMillisecond);

void BM_Trace1000AllChanged(benchmark::State& st) {
    auto rt = window();
    auto trace = tooling::Trace::open("/dev/null", 400, 2200, 60, 2);
    double t = 0;
    trace->write_frame(rt->core(), {}, t, 0);
    for (auto _ : st) {
        st.PauseTiming();
        rt->set_state([](State& s) { s.shift = s.shift == 0 ? 1 : 0; });
        rt->frame(1.0 / 60);
        st.ResumeTiming();
        trace->write_frame(rt->core(), {}, t += 16.667, 0);
    }
}
BENCHMARK(BM_Trace1000AllChanged)->Unit(benchmark::kMillisecond);

} // namespace

// The headless runner's per-frame outputs over a window of 1,000 keyed elements: the --tree
// document, and a motion-trace line when nothing moved and when every element moved; and a
// frame of the key-cap overlay when its three caps stand still.
//
//   taskset -c 7 build/bench/bench_tooling_run

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/quarn/keycaps/view.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/tooling_run/trace.hpp"
#include "quarn/quarn/tooling_run/tree.hpp"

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
        400, 2200, 2.0f);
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

// Three caps entered and settled; each frame finds the state unchanged and only steps the
// overlay's runtime.
void BM_KeyCapsUnchangedFrame(benchmark::State& st) {
    keycaps::Drawing caps(keycaps::Overlay(tooling::args::KeysCorner::BottomRight, true), 1040, 680, 2);
    for (const char* name : {"Enter", "Tab", "Escape"})
        caps.overlay().key({tooling::LogicalKey::Kind::Named, name}, {}, 0);
    double t = 0;
    for (int i = 0; i < 60; ++i)
        caps.frame(true, t += 1.0 / 120, 1.0 / 120); // within the caps' 1.5 s
    for (auto _ : st)
        caps.frame(true, t, 1.0 / 60);
    st.counters["shows"] = caps.shows();
}
BENCHMARK(BM_KeyCapsUnchangedFrame)->Unit(benchmark::kMillisecond);

} // namespace

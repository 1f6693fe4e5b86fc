// The playground navigator's rows over 1,000 entries in 50 groups of two levels, with and
// without a filter; then the open chrome over the same entries rebuilt and laid out in a
// window's runtime, and a filter keystroke through to its next frame.
//
//   taskset -c 7 build/bench/bench_playground

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quarn/quarn/playground/model/tree.hpp"
#include "quarn/quarn/playground/window/window.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace bench_playground {
struct App {
    int builds = 0;
};
} // namespace bench_playground

template class quarn::runtime::Runtime<bench_playground::App>;

namespace {

using namespace quarn::playground;

using quarn::runtime::cx::StateRef;

std::string name_of(int i) {
    return "Group " + std::to_string(i % 10) + "/Sub " + std::to_string(i % 5) + "/Entry " +
           std::to_string(i);
}

Model thousand() {
    std::vector<Entry> scenes;
    for (int i = 0; i < 1000; ++i)
        scenes.push_back({name_of(i), EntryKind::Scene, {}, {}, false});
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

using bench_playground::App;

// A 1200 × 800 window whose playground is open at the first of 1,000 scenes.
struct OpenChrome {
    std::shared_ptr<window::Attached> attached = std::make_shared<window::Attached>();
    std::unique_ptr<quarn::runtime::Runtime<App>> rt;

    OpenChrome() {
        rt = quarn::runtime::Runtime<App>::make(
            App{},
            window::wrap<App>(
                attached, [](const App&, quarn::runtime::cx::Cx&) { return quarn::el::col().key("app"); }),
            1200, 800, 1);
        window::Setup setup;
        setup.spec.enable = true;
        for (int i = 0; i < 1000; ++i)
            setup.app.scenes.emplace_back(name_of(i), [](StateRef) {});
        setup.app.init = [](TimeContext) { return Owned::make(App{}); };
        setup.options.playground.emplace(std::nullopt);
        (void)window::start(*attached, rt->core(), std::move(setup));
        rt->frame(0);
    }
    Playground& playground() { return *attached->playground; }
};

// The whole chrome built again and laid out: a frame after the window's state changed.
void BM_OpenChrome1000(benchmark::State& st) {
    OpenChrome c;
    for (auto _ : st) {
        c.rt->set_state([](App& a) { ++a.builds; });
        benchmark::DoNotOptimize(c.rt->frame(1.0 / 60));
    }
}
BENCHMARK(BM_OpenChrome1000)->Unit(benchmark::kMillisecond);

// One more character typed into the filter (alternately added and taken away), then the frame
// that shows the navigator filtered.
void BM_FilterKeystroke1000(benchmark::State& st) {
    OpenChrome c;
    bool longer = false;
    for (auto _ : st) {
        longer = !longer;
        c.rt->set_state(
            [&](App&) { c.playground().filter = quarn::edit::TextEdit{longer ? "entry 12" : "entry 1"}; });
        benchmark::DoNotOptimize(c.rt->frame(1.0 / 60));
    }
}
BENCHMARK(BM_FilterKeystroke1000)->Unit(benchmark::kMillisecond);

} // namespace

// The growth step of one frame (a sixtieth of a second: four steps of 1/240 s) over a growth
// column of 500 rows that all still grow.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quarn/quarn/growth/growth.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;

// A growth column of `count` rows of 20 points.
el::El column(int count) {
    el::El g = el::col().width(300).gap(4).growth(growth::GrowthSpec{});
    for (int r = 0; r < count; ++r)
        g = std::move(g).child(el::el().key("row" + std::to_string(r)).width(300).height(20));
    return el::col().child(std::move(g));
}

std::unique_ptr<RuntimeCore> shown(int count) {
    auto rt = std::make_unique<RuntimeCore>(RuntimeCore::own_text(), 800, 600, 2);
    el_tx::Tx tx;
    place::measure(*rt, tx, [&](cx::Cx&) { return column(count); });
    finish::finish_frame(*rt, 1.0 / 60);
    return rt;
}

void BM_GrowthStep(benchmark::State& state) {
    auto rt = shown(static_cast<int>(state.range(0)));
    // Every row on its way to a goal it never reaches, so each step moves all of them.
    for (auto& [id, t] : rt->scroll.row_tracks) {
        t.value = 0;
        t.goal = 1e9f;
        t.distance = 1e9f;
    }
    for (auto _ : state) {
        rt->time += 1.0 / 60;
        benchmark::DoNotOptimize(scroll::step_tracks(*rt, 1.0f / 60));
    }
    state.counters["rows"] = static_cast<double>(rt->scroll.row_tracks.size());
}
BENCHMARK(BM_GrowthStep)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

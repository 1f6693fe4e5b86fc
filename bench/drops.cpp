// Finding the element a drag of files would drop on, over a window of ten thousand hit entries
// and a thousand drop regions (goal: 30 µs): the point over the first element drawn (both
// lists walked from their ends), and a point over none of them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/quarn/el/file_drop.hpp"
#include "quarn/quarn/runtime/frame/drop.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace {

using quarn::runtime::testing::Calls;
namespace el = quarn::el;
namespace drop = quarn::runtime::drop_dispatch;

// Ten thousand clickable cells in rows of a hundred; every tenth takes drops of images.
std::unique_ptr<quarn::runtime::testing::CallsRuntime> grid() {
    return quarn::runtime::testing::make_runtime(
        [](const Calls&) {
            std::vector<el::El> rows;
            for (int r = 0; r < 100; ++r) {
                std::vector<el::El> cells;
                for (int c = 0; c < 100; ++c) {
                    el::El cell = el::el()
                                      .key("c" + std::to_string(r * 100 + c))
                                      .width(8)
                                      .height(8)
                                      .on_click<Calls>([](Calls&, quarn::el_tx::Tx&) {});
                    if (c % 10 == 0) {
                        cell = el::on_drop<Calls>(std::move(cell), [](Calls&, const std::vector<std::string>&,
                                                                      quarn::el_tx::Tx&) {});
                        cell = el::accept_drops(std::move(cell),
                                                [](std::string_view name) { return name.ends_with(".png"); });
                    }
                    cells.push_back(std::move(cell));
                }
                rows.push_back(el::row().key("r" + std::to_string(r)).children(std::move(cells)));
            }
            return el::col().key("root").children(std::move(rows));
        },
        1000, 1000);
}

void run(benchmark::State& state, std::array<float, 2> at, bool found) {
    auto rt = grid();
    const auto& core = rt->core();
    if (core.hit.list.size() != 10000 || core.paint.drop_regions.size() != 1000) {
        state.SkipWithError("the grid isn't ten thousand entries and a thousand regions");
        return;
    }
    const std::vector<std::string> paths{"/photos/cat.png", "/notes/deck.md"};
    if (drop::drop_target_at(core, paths, at).has_value() != found) {
        state.SkipWithError("the point doesn't find what it should");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(drop::drop_target_at(core, paths, at));
}

void BM_DropTargetOverTheFirstDrawn(benchmark::State& state) { run(state, {3, 3}, true); }
BENCHMARK(BM_DropTargetOverTheFirstDrawn)->Unit(benchmark::kMicrosecond);

void BM_DropTargetOverNothing(benchmark::State& state) { run(state, {900, 900}, false); }
BENCHMARK(BM_DropTargetOverNothing)->Unit(benchmark::kMicrosecond);

} // namespace

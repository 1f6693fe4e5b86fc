// What a window does for its program outside the input dispatch: a callback posted to the
// window that asks for nothing (goal: 1 µs, no allocation), and taking the front pop-up menu
// with its anchor named by the key of the last of twenty thousand elements (goal: 100 µs), the
// first time over a node list and again (and, for comparison, by reading every node).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/quarn/runtime/frame/popups.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace {

using quarn::runtime::testing::Calls;
namespace el = quarn::el;
namespace counter = quarn_motion::alloc_counter;

void BM_RunCallbackOfAnEmptyClosure(benchmark::State& state) {
    auto rt = quarn::runtime::testing::make_runtime([](const Calls&) { return el::el().key("root"); });
    long allocations = 0;
    for (auto _ : state) {
        counter::CountAllocations count;
        benchmark::DoNotOptimize(rt->run_callback([](Calls&, quarn::el_tx::Tx&) { return false; }));
        allocations += counter::allocations;
    }
    state.counters["allocations"] =
        benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RunCallbackOfAnEmptyClosure);

// Twenty thousand small elements, the front pop-up menu anchored by the last one's key.
std::unique_ptr<quarn::runtime::testing::CallsRuntime> anchored_menu() {
    auto rt = quarn::runtime::testing::make_runtime(
        [](const Calls&) {
            std::vector<el::El> rows;
            for (int r = 0; r < 200; ++r) {
                std::vector<el::El> cells;
                for (int c = 0; c < 99; ++c)
                    cells.push_back(el::el().key("c" + std::to_string(r * 99 + c)).width(4).height(4));
                rows.push_back(el::row().key("r" + std::to_string(r)).children(std::move(cells)));
            }
            return el::col().key("root").children(std::move(rows));
        },
        1000, 1000);
    quarn::popup_menu::PopupMenu menu;
    menu.item("copy", "Copy");
    menu.item("paste", "Paste");
    quarn::el_tx::Tx tx;
    tx.popup_menu(std::move(menu), "c19799");
    rt->core().popups.push_back(std::move(tx.popup_menus.front()));
    return rt;
}

enum class Take {
    AfterARebuild, // the first over a node list the apply made: its key hashes answer
    Again,         // the key index built by the second take answers
    Scanning,      // neither serves the list: the node records themselves are read
};

void take(benchmark::State& state, Take how) {
    auto rt = anchored_menu();
    auto& core = rt->core();
    if (core.nodes.size() < 20000 || !quarn::runtime::front_popup_show(core)) {
        state.SkipWithError("no anchor among twenty thousand nodes");
        return;
    }
    for (auto _ : state) {
        if (how != Take::Again)
            ++core.node_generation;
        if (how == Take::AfterARebuild)
            core.key_hashes_generation = core.node_generation;
        benchmark::DoNotOptimize(quarn::runtime::front_popup_show(core));
    }
}

void BM_TakePopupRequestOverANewNodeList(benchmark::State& state) { take(state, Take::AfterARebuild); }
BENCHMARK(BM_TakePopupRequestOverANewNodeList)->Unit(benchmark::kMicrosecond);

void BM_TakePopupRequestAgain(benchmark::State& state) { take(state, Take::Again); }
BENCHMARK(BM_TakePopupRequestAgain)->Unit(benchmark::kMicrosecond);

void BM_TakePopupRequestScanningTheNodes(benchmark::State& state) { take(state, Take::Scanning); }
BENCHMARK(BM_TakePopupRequestScanningTheNodes)->Unit(benchmark::kMicrosecond);

} // namespace

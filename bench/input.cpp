// The input core's hot paths over large windows: the hit test for a point near the top of ten
// thousand hit entries and for a miss, the live-node lookup by key path over twenty thousand
// nodes, the modal scope over ten thousand nodes with fifty anchored popovers, the Tab order
// over ten thousand focusable elements, ten thousand pointer-move dispatches with the event
// log off; a pointer move with its hover update over ten thousand nodes of which two thousand
// take hover, and a press and release with their dispatch among ten thousand nodes.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/dispatch.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace {

using quarn::runtime::RuntimeCore;
using quarn::runtime::testing::Calls;
namespace el = quarn::el;

// `count` small elements in rows of a hundred, each clickable and following the pointer (and
// focusable on request).
std::unique_ptr<quarn::runtime::testing::CallsRuntime> grid(int count, bool focusable, int popovers = 0) {
    // The count should be a multiple of 100, as the division drops the rest: 250 would give 2
    // rows. With 10,000 there are 100 rows, so the tree has 10,101 nodes with the root, before
    // popovers and the modal.
    return quarn::runtime::testing::make_runtime(
        [=](const Calls&) {
            std::vector<el::El> rows;
            for (int r = 0; r < count / 100; ++r) {
                std::vector<el::El> cells;
                for (int c = 0; c < 100; ++c) {
                    // Numbered across all rows, so each key is unique in the window: row 3, cell 7
                    // is c307. The popovers below name their anchors by these keys.
                    const std::string key = "c" + std::to_string(r * 100 + c);
                    el::El cell =
                        el::el()
                            .key(key)
                            .width(8)
                            .height(8)
                            .on_click<Calls>([](Calls&, quarn::el_tx::Tx&) {})
                            .on_pointer_move<Calls>([](Calls&, el::PointF, el::PointF, quarn::el_tx::Tx&) {});
                    if (focusable)
                        cell = std::move(cell).focusable(true);
                    cells.push_back(std::move(cell));
                }
                rows.push_back(el::row().key("r" + std::to_string(r)).children(std::move(cells)));
            }
            // Popovers are anchored from the last cell backwards: with 10,000 cells and 50
            // popovers they run from c9999 down to c9950, so there must be no more popovers than
            // cells. Each goes in at the front, which puts all of them before the cells they are
            // anchored to.
            for (int p = 0; p < popovers; ++p)
                rows.insert(rows.begin(), el::el()
                                              .key("pop" + std::to_string(p))
                                              .width(4)
                                              .height(4)
                                              .anchor("c" + std::to_string(count - 1 - p),
                                                      el::AnchorSide::Below, el::AnchorAlign::Start, 2));
            // The modal comes last among the root's children and is added only together with
            // popovers, so the benchmarks that ask for none have no element that takes clicks
            // outside itself.
            if (popovers > 0)
                rows.push_back(el::col().key("modal").width(50).height(50).on_click_outside<Calls>(
                    [](Calls&, quarn::el_tx::Tx&) {}));
            return el::col().key("root").children(std::move(rows));
        },
        1000, 1000);
}

void BM_TopmostHitNearTheTopOfTenThousand(benchmark::State& state) {
    auto rt = grid(10'000, false);
    const RuntimeCore& core = rt->core();
    // The aim is the centre of the last entry in the hit list, worked out from its laid-out
    // rectangle, so the point follows the layout if the cell size changes.
    const auto& top = core.hit.list.back().rect;
    const float x = (top.x + top.right()) / 2, y = (top.y + top.bottom()) / 2;
    // Set up after the grid is built, so that the many allocations of building it aren't part of
    // the figure.
    quarn_motion::alloc_counter::CountAllocations counted;
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::runtime::hit::hit_at(core, x, y));
    // The total over the whole loop, not divided by the iterations, so even one allocation in one
    // round shows.
    state.counters["allocations"] = static_cast<double>(quarn_motion::alloc_counter::allocations.load());
}
BENCHMARK(BM_TopmostHitNearTheTopOfTenThousand);

// A hundred cells of 8 points reach 800 points each way, so the point 999, 999 is inside the
// window but on no cell, and no entry can end the search with a match.
void BM_HitMissOverTenThousand(benchmark::State& state) {
    auto rt = grid(10'000, false);
    const RuntimeCore& core = rt->core();
    quarn_motion::alloc_counter::CountAllocations counted;
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::runtime::hit::hit_at(core, 999, 999));
    state.counters["allocations"] = static_cast<double>(quarn_motion::alloc_counter::allocations.load());
}
BENCHMARK(BM_HitMissOverTenThousand);

void BM_NodeByKeyOverTwentyThousand(benchmark::State& state) {
    auto rt = grid(20'000, false);
    const RuntimeCore& core = rt->core();
    // The path is copied into a string of its own before the timing. It belongs to the last node,
    // so a search from the front would have to pass all the others.
    const std::string last(core.nodes.back().path.view());
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::runtime::hit::node_by_key(core, last));
}
BENCHMARK(BM_NodeByKeyOverTwentyThousand)->Unit(benchmark::kMicrosecond);

void BM_ModalScopeTenThousandNodesFiftyPopovers(benchmark::State& state) {
    auto rt = grid(10'000, false, 50);
    RuntimeCore& core = rt->core();
    for (auto _ : state) {
        // The scope is worked out again each round and written into the core; handing the mask's
        // address to the benchmark library keeps the compiler from dropping that work.
        quarn::runtime::focus::update_modal_scope(core);
        benchmark::DoNotOptimize(core.focus.modal_mask.data());
    }
}
BENCHMARK(BM_ModalScopeTenThousandNodesFiftyPopovers)->Unit(benchmark::kMicrosecond);

void BM_FocusOrderTenThousandFocusables(benchmark::State& state) {
    // Asks for focusable cells, so all 10,000 are candidates for the order; the core is only read,
    // and every round does the same work.
    auto rt = grid(10'000, true);
    const RuntimeCore& core = rt->core();
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::runtime::focus::focus_order(core));
}
BENCHMARK(BM_FocusOrderTenThousandFocusables)->Unit(benchmark::kMicrosecond);

void BM_TenThousandPointerMovesLoggingOff(benchmark::State& state) {
    auto rt = grid(1'000, false);
    RuntimeCore& core = rt->core();
    // Switched off before the loop, so that the cost of recording events is not in the figure.
    core.log_events = false;
    const std::string key(core.nodes.back().path.view());
    std::vector<quarn::runtime::action::Action> batch;
    for (auto _ : state) {
        state.PauseTiming();
        // Dispatching moves the actions out of the batch, so it has to be filled again every
        // round. That copies the key 10,000 times, which is why the clock is stopped here.
        batch.assign(10'000, quarn::runtime::action::PointerMove{key, {1, 1}, {2, 2}});
        // A new transaction for each batch, so that nothing gathered in one round carries over
        // into the next.
        quarn::el_tx::Tx acc;
        state.ResumeTiming();
        for (auto& a : batch)
            benchmark::DoNotOptimize(quarn::runtime::dispatch_action(core, std::move(a), acc));
    }
}
BENCHMARK(BM_TenThousandPointerMovesLoggingOff)->Unit(benchmark::kMillisecond);

// Ten thousand cells in rows of a hundred; every fifth takes clicks and hover.
std::unique_ptr<quarn::runtime::testing::CallsRuntime> hover_grid() {
    return quarn::runtime::testing::make_runtime(
        [](const Calls&) {
            std::vector<el::El> rows;
            for (int r = 0; r < 100; ++r) {
                std::vector<el::El> cells;
                for (int c = 0; c < 100; ++c) {
                    el::El cell = el::el().key("c" + std::to_string(r * 100 + c)).width(8).height(8);
                    // Columns 0, 5, 10 and so on to 95 match, 20 in a row and 2,000 in all; the
                    // other 8,000 cells have neither handler.
                    if (c % 5 == 0)
                        cell = std::move(cell)
                                   .on_click<Calls>([](Calls&, quarn::el_tx::Tx&) {})
                                   .on_hover<Calls>([](Calls&, bool, quarn::el_tx::Tx&) {});
                    cells.push_back(std::move(cell));
                }
                rows.push_back(el::row().key("r" + std::to_string(r)).children(std::move(cells)));
            }
            return el::col().key("root").children(std::move(rows));
        },
        1000, 1000);
}

void BM_PointerMovedWithHoverTenThousandNodes(benchmark::State& state) {
    auto rt = hover_grid();
    RuntimeCore& core = rt->core();
    bool flip = false;
    for (auto _ : state) {
        // Between two hovered cells, so every move changes the hovered set and the target.
        const float x = flip ? 4 : 44;
        // Row 50 covers y from 400 to 408, so 404 is inside it. There x 4 falls in column 0 and x
        // 44 in column 5, which spans 40 to 48; both columns take hover.
        flip = !flip;
        benchmark::DoNotOptimize(quarn::runtime::pointer::on_pointer_moved(core, true, x, 404));
        // Takes the queued actions out each round, since they would otherwise pile up and make
        // later rounds differ from earlier ones.
        benchmark::DoNotOptimize(core.actions.take());
    }
    state.counters["hit_entries"] = static_cast<double>(core.hit.list.size());
}
BENCHMARK(BM_PointerMovedWithHoverTenThousandNodes)->Unit(benchmark::kMicrosecond);

void BM_PressAndReleaseWithDispatchTenThousandNodes(benchmark::State& state) {
    auto rt = hover_grid();
    RuntimeCore& core = rt->core();
    double t = 100;
    for (auto _ : state) {
        core.time = t += 1; // no click series
        // The point 404, 404 is in row 50, column 50, and 50 divides by 5, so the cell takes
        // clicks. The release uses the same point, so press and release meet the same element.
        quarn::runtime::pointer::on_primary_down(core, 404, 404);
        quarn::runtime::pointer::on_primary_up(core, 404, 404);
        quarn::el_tx::Tx acc;
        // The queue is taken only after the release, so one pass dispatches what both the press
        // and the release left in it. The taken list lives until the loop ends, so its actions can
        // be moved out.
        for (auto& e : core.actions.take())
            benchmark::DoNotOptimize(quarn::runtime::dispatch_action(core, std::move(e.action), acc));
    }
}
BENCHMARK(BM_PressAndReleaseWithDispatchTenThousandNodes)->Unit(benchmark::kMicrosecond);

} // namespace

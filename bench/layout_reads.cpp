// Layout reads and focus across rebuilds: answering twenty reads against two thousand nodes
// through the key index, a steady frame's resize and screen-rect reports for a thousand
// reporting elements (with the allocations it makes), the same for drawn-rect reports, and the
// focus check of a rebuild over ten thousand nodes, without and with flagged fields of rows
// that are not mounted.
//
// Aims: 20 reads under 50 µs; the reports of 1,000 steady elements under 0.2 ms a frame with
// no allocation; the focus check over 10,000 nodes under 0.3 ms.
// This machine (one core, `taskset -c 5`, load about 18, median of 3, CPU time): 20 reads
// 1.1 µs; 1,000 steady elements' reports 38 µs, 0 allocations; the focus check 80 µs.
// Under load 35 (same way): 20 reads 1.9 µs; resize and screen reports 57 µs, drawn-rect
// reports 28 µs, both 0 allocations; the focus check 147 µs, 174 µs with unmounted fields.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace {

using quarn::runtime::RuntimeCore;
using quarn::runtime::testing::Calls;
namespace el = quarn::el;
namespace layout_read = quarn::runtime::layout_read;

// `count` small elements in rows of a hundred; `reporting` of them tell their size and screen
// rect (or, `drawn`, their rect as drawn), and all are focusable when asked.
std::unique_ptr<quarn::runtime::testing::CallsRuntime> grid(int count, int reporting, bool focusable,
                                                            bool drawn = false) {
    return quarn::runtime::testing::make_runtime(
        [=](const Calls&) {
            std::vector<el::El> rows;
            for (int r = 0; r < count / 100; ++r) {
                std::vector<el::El> cells;
                for (int c = 0; c < 100; ++c) {
                    const int i = r * 100 + c;
                    el::El cell = el::el().key("c" + std::to_string(i)).width(8).height(8);
                    if (i < reporting && drawn)
                        cell = std::move(cell).on_rect<Calls>([](Calls&, el::RectF, quarn::el_tx::Tx&) {});
                    else if (i < reporting)
                        cell = std::move(cell)
                                   .on_resize<Calls>([](Calls&, el::RectF, quarn::el_tx::Tx&) {})
                                   .on_screen_rect<Calls>([](Calls&, el::RectF) {});
                    if (focusable)
                        cell = std::move(cell).focusable(true);
                    cells.push_back(std::move(cell));
                }
                rows.push_back(el::row().key("r" + std::to_string(r)).children(std::move(cells)));
            }
            return el::col().key("root").children(std::move(rows));
        },
        1000, 1000);
}

void BM_TwentyReadsOverTwoThousandNodes(benchmark::State& state) {
    auto rt = grid(2'000, 0, false);
    RuntimeCore& core = rt->core();
    std::vector<layout_read::LayoutRead> reads;
    for (int i = 0; i < 20; ++i)
        reads.push_back({"c" + std::to_string(i * 97), layout_read::Read::rect()});
    layout_read::answer_layout_reads(core, reads, std::nullopt, true);
    for (auto _ : state)
        benchmark::DoNotOptimize(layout_read::answer_layout_reads(core, reads, std::nullopt, false));
}
BENCHMARK(BM_TwentyReadsOverTwoThousandNodes)->Unit(benchmark::kMicrosecond);

void BM_RectReportsOfAThousandSteadyElements(benchmark::State& state) {
    auto rt = grid(2'000, 1'000, false);
    RuntimeCore& core = rt->core();
    quarn::runtime::exit_mask::ExitMask mask;
    quarn::runtime::exit_mask::build(mask, core.nodes, core.scene, core.apply_count);
    layout_read::refresh_reads(core, mask, false, false);
    layout_read::refresh_reads(core, mask, false, true);
    core.actions.take();
    quarn_motion::alloc_counter::CountAllocations counted;
    for (auto _ : state) {
        benchmark::DoNotOptimize(layout_read::refresh_reads(core, mask, false, false));
        benchmark::DoNotOptimize(layout_read::refresh_reads(core, mask, false, true));
    }
    state.counters["allocations"] = static_cast<double>(quarn_motion::alloc_counter::allocations.load());
}
BENCHMARK(BM_RectReportsOfAThousandSteadyElements)->Unit(benchmark::kMicrosecond);

// A steady frame's drawn-rect reports: every element has been told already, none moved.
void BM_DrawnRectReportsOfAThousandSteadyElements(benchmark::State& state) {
    auto rt = grid(2'000, 1'000, false, true);
    RuntimeCore& core = rt->core();
    quarn::runtime::exit_mask::ExitMask mask;
    quarn::runtime::exit_mask::build(mask, core.nodes, core.scene, core.apply_count);
    core.layout_reads.calm_frames = 0;
    layout_read::report_rects(core, mask);
    core.actions.take();
    if (core.rect_reports.size() != 1'000)
        state.SkipWithError("not every element was told its rect");
    quarn_motion::alloc_counter::CountAllocations counted;
    for (auto _ : state) {
        ++core.counters.finishes;
        benchmark::DoNotOptimize(layout_read::report_rects(core, mask));
    }
    state.counters["allocations"] = static_cast<double>(quarn_motion::alloc_counter::allocations.load());
}
BENCHMARK(BM_DrawnRectReportsOfAThousandSteadyElements)->Unit(benchmark::kMicrosecond);

void BM_FocusCheckOverTenThousandNodes(benchmark::State& state) {
    auto rt = grid(10'000, 0, true);
    RuntimeCore& core = rt->core();
    core.focus.key = std::string(core.nodes.back().path.view());
    std::vector<quarn::runtime::Node> fresh;
    fresh.reserve(core.nodes.size());
    for (const auto& n : core.nodes)
        fresh.push_back(n.clone());
    // Two flagged fields of rows that are not mounted, neither focused: the check scans them
    // beside the tree.
    quarn::edit::TextEdit a("a"), b("b");
    a.focused = b.focused = true;
    if (state.range(0)) {
        core.focus.unmounted_fields["root/list/r1/field"] = {a.history, true};
        core.focus.unmounted_fields["root/list/r2/field"] = {b.history, true};
        core.focus.remembered_edits.emplace_back(a.history);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::runtime::focus::focus_after_rebuild(core, fresh));
}
BENCHMARK(BM_FocusCheckOverTenThousandNodes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

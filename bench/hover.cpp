// The hover and press amounts over a large window: 10,001 nodes of which 1,000 show a hover
// overlay. A pass whose inputs changed (the pointer went from one overlay element to another)
// against a pass when nothing changed, which only checks the watched elements against the
// pointer again, and a pass that may not skip but finds nothing to change; and a full pass
// while layout moves, 31 deep, which also asks whether what lies under the pointer moves. Also
// the search for the innermost hover target under the pointer.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace {

using quarn::runtime::RuntimeCore;
using quarn::runtime::testing::Calls;
namespace el = quarn::el;
namespace hover = quarn::runtime::hover;

// A root, 100 rows and 99 cells of 8 × 8 points in each; every tenth cell of a row shows hover
// and takes part in the topmost-hover rule.
std::unique_ptr<quarn::runtime::testing::CallsRuntime> overlay_grid() {
    return quarn::runtime::testing::make_runtime(
        [](const Calls&) {
            std::vector<el::El> rows;
            for (int r = 0; r < 100; ++r) {
                std::vector<el::El> cells;
                for (int c = 0; c < 99; ++c) {
                    el::El cell = el::el().key("c" + std::to_string(r * 99 + c)).width(8).height(8);
                    if (c % 10 == 0)
                        cell = std::move(cell)
                                   .hover_color(el::Color{0, 0, 0, 0.04f})
                                   .hover_target(true)
                                   .on_hover<Calls>([](Calls&, bool, quarn::el_tx::Tx&) {});
                    cells.push_back(std::move(cell));
                }
                rows.push_back(el::row().key("r" + std::to_string(r)).children(std::move(cells)));
            }
            return el::col().key("root").children(std::move(rows));
        },
        1000, 1000);
}

void report(benchmark::State& state, const RuntimeCore& core) {
    state.counters["nodes"] = static_cast<double>(core.nodes.size());
    state.counters["overlays"] = static_cast<double>(core.pointer.hover.overlay_inputs.watched.size());
}

// Every call finds the pointer on another overlay element: one hover amount goes in, one out.
void BM_AnimateHoverChanged(benchmark::State& state) {
    auto rt = overlay_grid();
    RuntimeCore& core = rt->core();
    quarn::runtime::pointer::on_pointer_moved(core, true, 4, 404);
    bool flip = false;
    for (auto _ : state) {
        core.pointer.x = flip ? 4 : 84;
        flip = !flip;
        benchmark::DoNotOptimize(hover::animate_hover(core, 0));
    }
    report(state, core);
}
BENCHMARK(BM_AnimateHoverChanged)->Unit(benchmark::kMicrosecond);

// The innermost hover target under the pointer, looked for among all 10,001 nodes.
void BM_HoverTargetAtPointer(benchmark::State& state) {
    auto rt = overlay_grid();
    RuntimeCore& core = rt->core();
    quarn::runtime::pointer::on_pointer_moved(core, true, 4, 404);
    for (auto _ : state)
        benchmark::DoNotOptimize(hover::hover_target_at_pointer(core));
    if (!hover::hover_target_at_pointer(core))
        state.SkipWithError("no hover target under the pointer");
    report(state, core);
}
BENCHMARK(BM_HoverTargetAtPointer)->Unit(benchmark::kMicrosecond);

// The pass after paint with nothing changed since the last one.
void BM_AnimateHoverUnchanged(benchmark::State& state) {
    auto rt = overlay_grid();
    RuntimeCore& core = rt->core();
    quarn::runtime::pointer::on_pointer_moved(core, true, 4, 404);
    hover::animate_hover(core, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(hover::animate_hover(core, 0));
    report(state, core);
    state.counters["skipped"] = static_cast<double>(core.pointer.hover.overlay_inputs.skipped);
}
BENCHMARK(BM_AnimateHoverUnchanged)->Unit(benchmark::kMicrosecond);

// A pass that may not skip (a frame after a rebuild, say) but finds nothing to change: every
// element looked at.
void BM_AnimateHoverFullPassNothingToChange(benchmark::State& state) {
    auto rt = overlay_grid();
    RuntimeCore& core = rt->core();
    quarn::runtime::pointer::on_pointer_moved(core, true, 4, 404);
    hover::animate_hover(core, 2);
    for (auto _ : state) {
        core.pointer.hover.overlay_inputs.valid = false;
        benchmark::DoNotOptimize(hover::animate_hover(core, 2));
    }
    report(state, core);
}
BENCHMARK(BM_AnimateHoverFullPassNothingToChange)->Unit(benchmark::kMicrosecond);

// A root and 100 rows, each under 28 nested columns and holding 71 cells (10,001 nodes, the
// cells 31 deep); ten cells of each row show hover (1,000 overlays).
std::unique_ptr<quarn::runtime::testing::CallsRuntime> deep_overlay_grid() {
    return quarn::runtime::testing::make_runtime(
        [](const Calls&) {
            std::vector<el::El> rows;
            for (int r = 0; r < 100; ++r) {
                std::vector<el::El> cells;
                for (int c = 0; c < 71; ++c) {
                    el::El cell = el::el().key("c" + std::to_string(r * 71 + c)).width(8).height(8);
                    if (c % 7 == 0 && c < 70)
                        cell = std::move(cell)
                                   .hover_color(el::Color{0, 0, 0, 0.04f})
                                   .hover_target(true)
                                   .on_hover<Calls>([](Calls&, bool, quarn::el_tx::Tx&) {});
                    cells.push_back(std::move(cell));
                }
                el::El nested = el::row().key("r").children(std::move(cells));
                for (int d = 0; d < 28; ++d)
                    nested = el::col().key("d" + std::to_string(d)).child(std::move(nested));
                rows.push_back(std::move(nested).key("r" + std::to_string(r)));
            }
            return el::col().key("root").children(std::move(rows));
        },
        1000, 1000);
}

// The frame step's pass while layout moves elsewhere in the window, so that every pass also asks
// whether what lies under the pointer moves (a glide on a cell far from the pointer).
void BM_AnimateHoverWhileLayoutMovesDepth30(benchmark::State& state) {
    auto rt = deep_overlay_grid();
    RuntimeCore& core = rt->core();
    quarn::runtime::pointer::on_pointer_moved(core, true, 4, 404);
    core.scroll.states[core.nodes.back().stamp].glide_y_active = true;
    for (auto _ : state) {
        core.pointer.hover.overlay_inputs.valid = false; // a full pass every time
        benchmark::DoNotOptimize(hover::animate_hover(core, 2));
    }
    report(state, core);
    state.counters["frozen"] = core.pointer.hover.frozen ? 1 : 0;
}
BENCHMARK(BM_AnimateHoverWhileLayoutMovesDepth30)->Unit(benchmark::kMicrosecond);

// The hover update after paint under the same motion: it decides the freeze without the
// overlay changes in hand, looking at the elements that show an overlay.
void BM_UpdateHoverWhileLayoutMovesDepth30(benchmark::State& state) {
    auto rt = deep_overlay_grid();
    RuntimeCore& core = rt->core();
    quarn::runtime::pointer::on_pointer_moved(core, true, 4, 404);
    core.scroll.states[core.nodes.back().stamp].glide_y_active = true;
    for (auto _ : state)
        hover::update_hover_at(core, core.pointer.x, core.pointer.y);
    report(state, core);
    state.counters["frozen"] = core.pointer.hover.frozen ? 1 : 0;
}
BENCHMARK(BM_UpdateHoverWhileLayoutMovesDepth30)->Unit(benchmark::kMicrosecond);

} // namespace

// The scroll step over a large window: ten thousand nodes in a hundred nested scroll
// containers, stepped by a frame with momentum running and by 0 (re-clamping only), and the
// first step after a new node list, which works the containers' ranges out again (with the
// scene's presence as it was, and after it changed); the
// visible-row check of twenty virtual lists; and the growth-track step of 500 rows, a frame's
// worth and after a 2 s stall.
// The first step after a new node list (one core): 749 µs at load 2 and 1.15 ms CPU at load 30
// while it asked the scene about every child; once it asks only about the children that decide
// each reach, 163–170 µs CPU at load 30, and 193–324 µs right after a node entered or left.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"
#include "quarn/quarn/runtime/scroll/virtual_window.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace {

using quarn::runtime::RuntimeCore;
using quarn::runtime::testing::Calls;
namespace el = quarn::el;
using el::Dimension;
using quarn::layout::Overflow;

el::El scroller(std::string key, float height) {
    return el::col()
        .key(std::move(key))
        .width(400)
        .height(height)
        .flex(0, 0, Dimension::points(height))
        .overflow(Overflow::Clip, Overflow::Scroll)
        .scroll_y(false);
}

// A hundred scroll containers, each nested in the one before, each holding 99 blocks beside
// the next container: ten thousand nodes.
std::unique_ptr<quarn::runtime::testing::CallsRuntime> nested() {
    return quarn::runtime::testing::make_runtime(
        [](const Calls&) {
            el::El inner = scroller("s99", 200);
            for (int level = 99; level >= 0; --level) {
                el::El box = level == 99 ? std::move(inner) : scroller("s" + std::to_string(level), 200);
                for (int b = 0; b < 99; ++b)
                    box = std::move(box).child(
                        el::el().key("b" + std::to_string(b)).height(10).flex(0, 0, Dimension::points(10)));
                if (level < 99)
                    box = std::move(box).child(std::move(inner));
                inner = std::move(box);
            }
            return el::col().key("root").child(std::move(inner));
        },
        400, 400);
}

void coast_all(RuntimeCore& rt) {
    for (auto& [id, s] : rt.scroll_states)
        s.momentum_y = 500;
}

void BM_StepScrollTenThousandNodesMoving(benchmark::State& state) {
    auto r = nested();
    RuntimeCore& rt = r->core();
    for (auto _ : state) {
        coast_all(rt);
        for (auto& [id, s] : rt.scroll_states)
            s.y = 10;
        benchmark::DoNotOptimize(quarn::runtime::scroll::step_scroll(rt, 1.0f / 60));
    }
    state.counters["containers"] = static_cast<double>(rt.scroll_states.size());
    state.counters["nodes"] = static_cast<double>(rt.nodes.size());
}
BENCHMARK(BM_StepScrollTenThousandNodesMoving)->Unit(benchmark::kMicrosecond);

void BM_StepScrollTenThousandNodesByZero(benchmark::State& state) {
    auto r = nested();
    RuntimeCore& rt = r->core();
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::runtime::scroll::step_scroll(rt, 0.0f));
}
BENCHMARK(BM_StepScrollTenThousandNodesByZero)->Unit(benchmark::kMicrosecond);

// The first step after the node list changed, which gathers every container's range anew.
void BM_StepScrollTenThousandNodesNewList(benchmark::State& state) {
    auto r = nested();
    RuntimeCore& rt = r->core();
    for (auto _ : state) {
        ++rt.node_generation;
        benchmark::DoNotOptimize(quarn::runtime::scroll::step_scroll(rt, 1.0f / 60));
    }
}
BENCHMARK(BM_StepScrollTenThousandNodesNewList)->Unit(benchmark::kMicrosecond);

// The same after the scene's presence changed too (a block started and stopped leaving), so
// that every container's children and ancestors are looked up in the scene again.
void BM_StepScrollTenThousandNodesNewListAndPresence(benchmark::State& state) {
    auto r = nested();
    RuntimeCore& rt = r->core();
    const std::uint32_t slot = *rt.scene.slot(rt.nodes.back().stamp);
    for (auto _ : state) {
        state.PauseTiming();
        rt.scene.set_phase(slot, quarn_motion::scene::Phase::Leaving);
        rt.scene.set_phase(slot, quarn_motion::scene::Phase::Present);
        ++rt.node_generation;
        state.ResumeTiming();
        benchmark::DoNotOptimize(quarn::runtime::scroll::step_scroll(rt, 1.0f / 60));
    }
}
BENCHMARK(BM_StepScrollTenThousandNodesNewListAndPresence)->Unit(benchmark::kMicrosecond);

// Twenty virtual lists of a thousand rows side by side, their scroller moved each round.
void BM_UpdateVirtualWindowsTwentyLists(benchmark::State& state) {
    auto r = quarn::runtime::testing::make_runtime(
        [](const Calls&) {
            el::El row = el::row().key("root");
            for (int l = 0; l < 20; ++l) {
                auto key = [](std::size_t i) { return "r" + std::to_string(i); };
                auto build = [key](std::size_t i) {
                    return el::el().key(key(i)).height(20).flex(0, 0, Dimension::points(20));
                };
                row =
                    std::move(row).child(scroller("s" + std::to_string(l), 300)
                                             .width(40)
                                             .child(el::col()
                                                        .key("list")
                                                        .growth(quarn::growth::GrowthSpec{})
                                                        .virtual_rows({1000, key, build, std::nullopt}, 20)));
            }
            return row;
        },
        800, 300);
    RuntimeCore& rt = r->core();
    double y = 0;
    for (auto _ : state) {
        y = y > 1000 ? 0 : y + 7;
        for (auto& [id, s] : rt.scroll_states)
            s.y = y;
        benchmark::DoNotOptimize(quarn::runtime::scroll::update_virtual_windows(rt));
        state.PauseTiming();
        rt.actions.take();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateVirtualWindowsTwentyLists)->Unit(benchmark::kMicrosecond);

// A growth column of 500 rows, every row's track sent back to grow from nothing toward its
// height before each timed step, so that every step moves every row.
void step_500_rows(benchmark::State& state, float dt) {
    auto r = quarn::runtime::testing::make_runtime(
        [](const Calls&) {
            el::El rows = el::col().key("rows").width(400).growth(quarn::growth::GrowthSpec{});
            for (int k = 0; k < 500; ++k)
                rows = std::move(rows).child(
                    el::el().key("r" + std::to_string(k)).height(20).flex(0, 0, Dimension::points(20)));
            return el::col().key("root").child(std::move(rows));
        },
        400, 400);
    RuntimeCore& rt = r->core();
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& [id, t] : rt.row_tracks) {
            t.value = 0;
            t.velocity = 0;
            t.elapsed = 0;
            t.goal = 20;
        }
        rt.track_carry = 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(quarn::runtime::tracks::step_tracks(rt, dt));
    }
}
void BM_StepTracks500RowsAFrame(benchmark::State& state) { step_500_rows(state, 1.0f / 60); }
BENCHMARK(BM_StepTracks500RowsAFrame)->Unit(benchmark::kMicrosecond);
void BM_StepTracks500RowsAfterAStall(benchmark::State& state) { step_500_rows(state, 2.0f); }
BENCHMARK(BM_StepTracks500RowsAfterAStall)->Unit(benchmark::kMicrosecond);

} // namespace

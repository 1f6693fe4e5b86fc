// The cards screen over a test-only deck of 10,000 cards in the window's runtime at 1040 × 680
// (view build, memo, flatten, layout, apply, paint to instances): an unchanged frame and what it
// allocates, the grid scrolled one row a frame, a column-count change, a view switch, and
// `move_selection` on the state alone.
//
// 2026-12-15, one core (taskset), machine load 12: unchanged frame 0.067 ms; column count
// 3 ↔ 4 1.25 ms; view switch (grid → list → column) 2.3 ms; move_selection 11.7 µs (the
// reference card found by id in the list).
// 2026-12-16, one core, load 40-50 (CPU times; wall times were 2-5 times longer): unchanged
// frame 0.14 ms with 48 allocations a frame; one row a frame p50 3.4 ms, p99 14 ms, 1.0 tile
// built per card that came into view; column count 3.1 ms; view switch 5.4 ms; move_selection
// 16.5 µs.
// 2026-12-16, one core, load 1.7: unchanged frame 0.094 ms (48 allocations); one row a frame
// p50 1.54 ms, p99 3.86 ms, 1.0 tile built per card; column count 1.53 ms; view switch 3.16 ms;
// move_selection 11.9 µs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "app/state/app.hpp"
#include "app/view/cards/cards.hpp"
#include "app/view/root.hpp"
#include "core/model/content.hpp"
#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;

constexpr int CARDS = 10'000;

// The fresh sample's deck holding CARDS cards of three lengths, one side to three.
App big_deck() {
    App app(CoreHandle::fixture(Fixture::fresh()), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    app.first_run = false;
    app.sidebar.set_open(true);
    const auto base = app.cards.at(0);
    app.cards.clear();
    for (int i = 0; i < CARDS; ++i) {
        auto c = base;
        c.card.id = "B" + std::to_string(i);
        c.card.content = i % 3 == 0 ? "**word " + std::to_string(i) + "**\n---\nback"
                         : i % 3 == 1
                             ? "A question of middling length, number " + std::to_string(i) + "?"
                             : "A long front that runs over several lines of a tile so that its face "
                               "fades out at the bottom, card " +
                                   std::to_string(i) + ".\n---\nb\n---\nc";
        c.sides = kestrin_core::model::sides(c.card.content);
        app.cards.push_back(std::move(c));
    }
    return app;
}

std::unique_ptr<quarn::runtime::Runtime<App>> runtime() {
    auto rt = quarn::runtime::Runtime<App>::make(big_deck(), &kestrin_desktop::view::root_view, 1040, 680, 1);
    rt->frame(0);
    rt->frame(1.0 / 60);
    return rt;
}

// The calling thread's CPU time: on a shared machine, wall time mostly measures the neighbours.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Frame times, sorted, as the benchmark's p50 and p99 counters in milliseconds (CPU).
void report_percentiles(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
}

void BM_CardsUnchangedFrame(benchmark::State& state) {
    auto rt = runtime();
    rt->frame(1.0 / 60);
    namespace alloc = quarn_motion::alloc_counter;
    alloc::allocations = 0;
    alloc::counting = true;
    for (auto _ : state)
        rt->frame(1.0 / 60);
    alloc::counting = false;
    state.counters["allocations/frame"] =
        static_cast<double>(alloc::allocations.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CardsUnchangedFrame)->Unit(benchmark::kMillisecond);

// The grid moved down by one row each frame, the rows jumped to (as a fast wheel or a held
// arrow would bring them), from the top of the deck's 3,334 rows. Also counts the tiles built
// per card that came into view: each card's Markdown should be rendered once.
void BM_CardsScrollOneRowAFrame(benchmark::State& state) {
    auto rt = runtime();
    const std::uint64_t built_before = kestrin_desktop::view::cards::tile_builds();
    std::vector<double> ms;
    int r = 0;
    for (auto _ : state) {
        ++r;
        rt->run_handler([r](App&, quarn::el_tx::Tx& tx) {
            tx.scroll_to.push_back({"grid-3-" + std::to_string(r), 0.0f, false});
            return false;
        });
        const double t0 = thread_cpu_ms();
        rt->frame(1.0 / 60);
        ms.push_back(thread_cpu_ms() - t0);
    }
    double offset = 0;
    for (const auto& n : rt->core().nodes)
        if (n.key && *n.key == "grid-scroll")
            if (const auto s = rt->core().scroll.states.find(n.stamp); s != rt->core().scroll.states.end())
                offset = s->second.y;
    if (offset < 100.0 * r)
        state.SkipWithError("the grid didn't scroll");
    report_percentiles(state, ms);
    // The rows in view at the top and r rows past them, three tiles a row.
    const double cards_seen = 3.0 * (r + 4);
    state.counters["tiles_built_per_card"] =
        static_cast<double>(kestrin_desktop::view::cards::tile_builds() - built_before) / cards_seen;
    state.counters["offset"] = offset;
}
BENCHMARK(BM_CardsScrollOneRowAFrame)->Unit(benchmark::kMillisecond)->Iterations(600);

void BM_CardsColumnCountChange(benchmark::State& state) {
    auto rt = runtime();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        rt->set_state([wide](App& a) { a.grid_width = wide ? 1040.0f : 780.0f; });
        rt->frame(1.0 / 60);
    }
}
BENCHMARK(BM_CardsColumnCountChange)->Unit(benchmark::kMillisecond);

void BM_CardsViewSwitch(benchmark::State& state) {
    auto rt = runtime();
    std::size_t at = 0;
    for (auto _ : state) {
        at = (at + 1) % std::size(kestrin_desktop::state::CARDS_VIEWS);
        const auto view = kestrin_desktop::state::CARDS_VIEWS[at];
        rt->set_state([view](App& a) { a.view = view; });
        rt->frame(1.0 / 60);
    }
}
BENCHMARK(BM_CardsViewSwitch)->Unit(benchmark::kMillisecond);

void BM_MoveSelection(benchmark::State& state) {
    App app = big_deck();
    app.selected = app.cards.at(CARDS / 2).card.id;
    std::int32_t step = 1;
    for (auto _ : state) {
        step = -step;
        benchmark::DoNotOptimize(app.move_selection(0, step));
    }
}
BENCHMARK(BM_MoveSelection)->Unit(benchmark::kMicrosecond);

} // namespace

// Rebuilds of a window of 2,000 nodes through the measure step (view, flatten, layout, apply):
// with every subtree built again, and with 95 % of them taken from the memo cache; a
// layout-only rebuild (no view); the apply of an unchanged tree, and what it allocates; a
// virtual list of 100,000 rows beside one of 1,000; and a scroll of a few points over a list of
// 100,000 rows of its own, laid out again without the view.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/quarn/memo/scope.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::El;

std::unique_ptr<RuntimeCore> window() {
    return std::make_unique<RuntimeCore>(RuntimeCore::own_text(), 800, 600, 1);
}

// 200 cards of ten nodes: a keyed card holding nine boxes. `changed` cards take a new fill.
El card(int i, int generation) {
    El c = el::col().key("card" + std::to_string(i)).padding(2).gap(1);
    for (int k = 0; k < 9; ++k)
        c = std::move(c).child(el::row().height(4).width(20).fill({0.1f * k, 0.0f, 0.0f, 1.0f}));
    return std::move(c).fill({static_cast<float>(generation % 7) / 7.0f, 0.2f, 0.3f, 1.0f});
}

El cards(int generation, bool memo, int changed_every) {
    El root = el::col();
    for (int i = 0; i < 200; ++i) {
        const int g = i % changed_every == 0 ? generation : 0;
        if (memo)
            root = std::move(root).child(memo::cached_hash(
                "m" + std::to_string(i), static_cast<std::uint64_t>(g), [&] { return card(i, g); }));
        else
            root = std::move(root).child(card(i, g));
    }
    return root;
}

void rebuild(RuntimeCore& rt, const place::View& view) {
    el_tx::Tx tx;
    place::measure(rt, tx, view);
}

void BM_RebuildTwoThousandNodesMemoMisses(benchmark::State& state) {
    auto rt = window();
    int generation = 0;
    const place::View view = [&](cx::Cx&) { return cards(generation, false, 1); };
    rebuild(*rt, view);
    for (auto _ : state) {
        ++generation;
        rebuild(*rt, view);
    }
    state.counters["nodes"] = static_cast<double>(rt->nodes.size());
}
BENCHMARK(BM_RebuildTwoThousandNodesMemoMisses)->Unit(benchmark::kMillisecond);

void BM_RebuildTwoThousandNodesMemoHits(benchmark::State& state) {
    auto rt = window();
    int generation = 0;
    // One card in twenty changes: 95 % of the subtrees are hits.
    const place::View view = [&](cx::Cx&) { return cards(generation, true, 20); };
    rebuild(*rt, view);
    for (auto _ : state) {
        ++generation;
        rebuild(*rt, view);
    }
    state.counters["nodes"] = static_cast<double>(rt->nodes.size());
}
BENCHMARK(BM_RebuildTwoThousandNodesMemoHits)->Unit(benchmark::kMillisecond);

void BM_RelayoutTwoThousandNodes(benchmark::State& state) {
    auto rt = window();
    const place::View view = [&](cx::Cx&) { return cards(0, false, 1); };
    rebuild(*rt, view);
    const std::uint64_t calls = rt->build_stats.view_calls;
    for (auto _ : state) {
        rt->flags.image_aspect = true;
        rt->flags.idle_rebuild = true;
        rebuild(*rt, view);
    }
    if (rt->build_stats.view_calls != calls)
        state.SkipWithError("the layout-only path ran the view");
}
BENCHMARK(BM_RelayoutTwoThousandNodes)->Unit(benchmark::kMillisecond);

void BM_ApplyTwoThousandUnchangedNodes(benchmark::State& state) {
    auto rt = window();
    const place::View view = [&](cx::Cx&) { return cards(0, false, 1); };
    rebuild(*rt, view);
    rebuild(*rt, view);
    el_tx::Tx tx;
    long allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        place::Build build = place::measure_pass(*rt, tx, view);
        state.ResumeTiming();
        {
            quarn_motion::alloc_counter::CountAllocations count;
            place::apply(*rt, std::move(build), tx);
            allocations = quarn_motion::alloc_counter::allocations;
        }
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}
BENCHMARK(BM_ApplyTwoThousandUnchangedNodes)->Unit(benchmark::kMillisecond);

void BM_VirtualListRebuild(benchmark::State& state) {
    auto rt = window();
    const auto count = static_cast<std::size_t>(state.range(0));
    int generation = 0;
    std::size_t key_calls = 0;
    const place::View view = [&](cx::Cx&) {
        el::VirtualRows rows;
        rows.count = count;
        rows.version = count; // the keys never change
        rows.key = [&key_calls](std::size_t i) {
            ++key_calls;
            return "r" + std::to_string(i);
        };
        rows.build = [&](std::size_t i) {
            return el::row().height(30).fill({static_cast<float>((i + generation) % 5) / 5.0f, 0, 0, 1});
        };
        return el::col().child(el::col().key("scroll").height(600).scroll_y(false).child(
            el::col().key("list").virtual_rows(std::move(rows), 30).growth(growth::GrowthSpec{})));
    };
    rebuild(*rt, view);
    rt->scroll.states[rt->key_ids.at("#0/scroll")].y = static_cast<double>(count) * 15.0;
    rebuild(*rt, view);
    key_calls = 0;
    for (auto _ : state) {
        ++generation;
        rebuild(*rt, view);
    }
    const auto& list = rt->scroll.virtual_lists.at("#0/scroll/list").list;
    state.counters["mounted"] = static_cast<double>(list.end - list.start);
    // Rows built take their key from the list; the unchanged version spares the rest.
    state.counters["key_calls"] =
        benchmark::Counter(static_cast<double>(key_calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_VirtualListRebuild)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The layout-only pass after a scroll of a few points over a list of its own 100,000 rows,
// 30 points high in a 600-point viewport: the rows on screen laid out again, no view.
void BM_VirtualListScrollWithoutAView(benchmark::State& state) {
    auto rt = window();
    const place::View view = [](cx::Cx&) {
        El list = el::col().key("list").virtualize(30).growth(growth::GrowthSpec{});
        for (int i = 0; i < 100'000; ++i)
            list = std::move(list).child(el::row().key("r" + std::to_string(i)).height(30));
        return el::col().child(el::col().key("scroll").height(600).scroll_y(false).child(std::move(list)));
    };
    rebuild(*rt, view);
    auto& scroll = rt->scroll.states[rt->key_ids.at("#0/scroll")];
    scroll.y = 1'500'000;
    rt->state_changed = true;
    rebuild(*rt, view);
    const std::uint64_t calls = rt->build_stats.view_calls;
    bool down = false;
    for (auto _ : state) {
        scroll.y += (down = !down) ? 4 : -4;
        rt->flags.image_aspect = true;
        rt->flags.idle_rebuild = true;
        rebuild(*rt, view);
    }
    if (rt->build_stats.view_calls != calls)
        state.SkipWithError("the view ran: the pass was not layout-only");
    state.counters["nodes"] = static_cast<double>(rt->nodes.size());
}
BENCHMARK(BM_VirtualListScrollWithoutAView)->Unit(benchmark::kMicrosecond);

} // namespace

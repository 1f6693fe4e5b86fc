// The cards screen over a test-only deck of 10,000 cards in the window's runtime at 1040 × 680
// (view build, memo, flatten, layout, apply): an unchanged frame, a column-count change, a view
// switch, and `move_selection` on the state alone.
//
// 2026-12-15, one core (taskset), machine load 12: unchanged frame 0.067 ms; column count
// 3 ↔ 4 1.25 ms; view switch (grid → list → column) 2.3 ms; move_selection 11.7 µs (the
// reference card found by id in the list).

#include <benchmark/benchmark.h>

#include <string>

#include "app/state/app.hpp"
#include "app/view/root.hpp"
#include "core/model/content.hpp"
#include "quarn/quarn/runtime/frame/step/runtime.hpp"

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
    auto rt =
        quarn::runtime::Runtime<App>::make(big_deck(), &kestrin_desktop::view::root_view, 0, 1040, 680, 1);
    rt->frame(0);
    rt->frame(1.0 / 60);
    return rt;
}

void BM_CardsUnchangedFrame(benchmark::State& state) {
    auto rt = runtime();
    for (auto _ : state)
        rt->frame(1.0 / 60);
}
BENCHMARK(BM_CardsUnchangedFrame)->Unit(benchmark::kMillisecond);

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
    std::uint8_t view = 0;
    for (auto _ : state) {
        view = static_cast<std::uint8_t>((view + 1) % 3);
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

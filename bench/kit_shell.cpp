// The window shell's per-frame costs: a closing pane's content fade keyed to its spring (a
// search along the spring for the threshold's crossing), one sidebar row, and the whole shell
// around a sidebar of 200 rows.
//
//   taskset -c 7 build/bench/bench_kit_shell

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/kit/shell/pane_motion.hpp"
#include "quarn/kit/shell/sidebar.hpp"
#include "quarn/kit/shell/split.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn_kit::shell::sidebar::RowStatus;
using quarn_kit::shell::sidebar::SidebarRow;

struct State {
    quarn_kit::shell::pane::PaneState pane = quarn_kit::shell::pane::PaneState::make(232);
};

quarn_kit::shell::pane::PaneState& pane_of(State& s) { return s.pane; }

// A deck row as an application builds one: icon, label, a count badge, a status dot.
SidebarRow deck_row(const quarn_kit::kit::Kit& kit, int i) {
    SidebarRow r("Deck " + std::to_string(i));
    r.icon = kit.icon_eye;
    r.badge = std::to_string(i % 40);
    r.status = RowStatus::of(i % 7 == 0 ? RowStatus::Kind::Dot : RowStatus::Kind::None);
    r.selected = i == 3;
    r.depth = static_cast<std::uint8_t>(i % 3);
    return r;
}

void BM_ClosingPaneMotionWithThreshold(benchmark::State& st) {
    const auto spring = quarn_motion::spring::Spring::make(0.45f, 0);
    for (auto _ : st)
        benchmark::DoNotOptimize(quarn_kit::shell::split::pane_motion(false, false, spring, 0.02f, 0));
}
BENCHMARK(BM_ClosingPaneMotionWithThreshold)->Unit(benchmark::kMicrosecond);

void BM_SidebarRowBuild(benchmark::State& st) {
    const quarn_kit::kit::Kit kit = quarn_theme_meridane::kit(false);
    int i = 0;
    for (auto _ : st)
        benchmark::DoNotOptimize(deck_row(kit, i++ % 200).build(kit));
}
BENCHMARK(BM_SidebarRowBuild)->Unit(benchmark::kMicrosecond);

void BM_SplitViewBuild200Rows(benchmark::State& st) {
    const quarn_kit::kit::Kit kit = quarn_theme_meridane::kit(false);
    const State state;
    for (auto _ : st) {
        quarn_kit::shell::sidebar::SidebarSection decks;
        decks.key = "decks";
        decks.header.title = "Decks";
        for (int i = 0; i < 200; ++i)
            decks.rows.push_back(deck_row(kit, i).build(kit));
        quarn::el::El bar =
            quarn_kit::shell::sidebar::Sidebar{}.title("Decks").section(std::move(decks)).build(kit);
        benchmark::DoNotOptimize(quarn_kit::shell::split::SplitView(quarn::el::el().key("page"))
                                     .window_settings()
                                     .sidebar(&pane_of, state.pane, std::move(bar))
                                     .toolbar(quarn_kit::shell::toolbar::Toolbar{}.title("Decks"))
                                     .build(kit));
    }
}
BENCHMARK(BM_SplitViewBuild200Rows)->Unit(benchmark::kMicrosecond);

} // namespace

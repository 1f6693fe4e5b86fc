// A huge card in the desktop program's runtime, over the sample library with one card of N
// "- item" lines (7 bytes a line: 150,000 make a 1 MB side, 290,000 the 2 MB a card may hold)
// put first in the selected deck:
// - BM_HugeCardShown/N/view: the cards screen's first three frames in Grid (0), List (1) and
//   Column view (2), whose selected card is the huge one: thread CPU ms, the peak of resident
//   memory above where it started (MB), and the next, unchanged frame. Aim: under 50 ms and
//   50 MB for 290,000 items.
// - BM_HugeCardKeystroke/N: the card opened in the editor (thread CPU and peak for the first
//   three frames, and the peak as a multiple of the card's size once keys were typed: aim under
//   20), then a letter typed at the end of the side through to its next frame, p50 and max of
//   thread CPU a key. Aim: under 16 ms for the 1 MB side.
//
//   taskset -c 7 build-dev/bench/bench_desktop_huge_card
//
// Figures: see the report of the change that added this file.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "app/state/app.hpp"
#include "app/view/root.hpp"
#include "core/model/content.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"

namespace {

using kestrin_desktop::bridge::CoreHandle;
using kestrin_desktop::bridge::Fixture;
using kestrin_desktop::state::App;
using Rt = quarn::runtime::Runtime<App>;

// The calling thread's CPU time: on a shared machine, wall time mostly measures the neighbours.
double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A size from the process's status in MB ("VmRSS:" now, "VmHWM:" at its peak since the last
// reset).
double status_mb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size())) / 1024.0;
    return 0;
}

// Lowers the peak to what is resident now, and gives that.
double reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_mb("VmRSS:");
}

std::string items(std::int64_t n) {
    std::string s;
    s.reserve(static_cast<std::size_t>(n) * 7);
    for (std::int64_t i = 0; i < n; ++i)
        s += "- item\n";
    return s;
}

App with_card(const std::string& content, kestrin_desktop::state::CardsView view) {
    App app(CoreHandle::fixture(Fixture::fresh()), quarn::prefs::Prefs::at(std::nullopt));
    app.load();
    app.first_run = false;
    app.view = view;
    auto c = app.cards.at(0);
    c.card.id = "HUGE";
    c.card.content = content;
    c.sides = kestrin_core::model::sides(c.card.content);
    app.cards.insert(app.cards.begin(), std::move(c));
    app.selected = "HUGE";
    return app;
}

std::unique_ptr<Rt> shown(App app) {
    auto rt = Rt::make(std::move(app), &kestrin_desktop::view::root_view, 1040, 680, 1);
    for (int i = 0; i < 3; ++i)
        rt->frame(i / 60.0);
    return rt;
}

void BM_HugeCardShown(benchmark::State& state) {
    const std::string content = items(state.range(0));
    const auto view = kestrin_desktop::state::CARDS_VIEWS[state.range(1)];
    for (auto _ : state) {
        App app = with_card(content, view);
        const double start = reset_peak();
        const double t0 = thread_cpu_ms();
        auto rt = shown(std::move(app));
        state.counters["cpu_ms"] = thread_cpu_ms() - t0;
        state.counters["peak_mb"] = status_mb("VmHWM:") - start;
        const double t1 = thread_cpu_ms();
        rt->frame(3 / 60.0);
        state.counters["next_frame_ms"] = thread_cpu_ms() - t1;
    }
}
BENCHMARK(BM_HugeCardShown)
    ->ArgsProduct({{290'000}, {0, 1, 2}}) // an index into CARDS_VIEWS
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_HugeCardKeystroke(benchmark::State& state) {
    using quarn::keys::Key;
    using quarn::keys::KeyEvent;
    const std::string content = items(state.range(0));
    App app = with_card(content, kestrin_desktop::state::CardsView::Grid);
    const double start = reset_peak();
    const double t0 = thread_cpu_ms();
    app.open_editor("HUGE");
    auto rt = shown(std::move(app));
    state.counters["open_cpu_ms"] = thread_cpu_ms() - t0;
    state.counters["open_peak_mb"] = status_mb("VmHWM:") - start;
    std::vector<double> ms;
    char letter = 'a';
    double t = 3 / 60.0;
    for (auto _ : state) {
        const double begun = thread_cpu_ms();
        quarn::runtime::keys::key_down(rt->core(), KeyEvent(Key::text(std::string(1, letter)), {}));
        rt->frame(t += 1 / 60.0);
        ms.push_back(thread_cpu_ms() - begun);
        letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["key_p50_ms"] = ms[ms.size() / 2];
    state.counters["key_max_ms"] = ms.back();
    state.counters["peak_x_size"] =
        (status_mb("VmHWM:") - start) * 1024 * 1024 / static_cast<double>(content.size());
    if (!rt->state().editor || rt->state().editor->sides.front().edit.text().size() <= content.size())
        state.SkipWithError("the keys never reached the side");
}
BENCHMARK(BM_HugeCardKeystroke)->Arg(150'000)->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

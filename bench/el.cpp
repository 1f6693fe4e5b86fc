// Element tree: building views, flattening spans, waking windows, dispatching handlers.
// Run pinned to one core: taskset -c 2 build/bench/bench_el

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/live.hpp"

namespace {

using namespace quarn::el;

// 10,000 elements, five builders each, appended to one column.
void BM_Build10kElements(benchmark::State& state) {
    const Color fill{0.2f, 0.3f, 0.4f, 1};
    std::vector<int> ids(10000);
    for (auto _ : state) {
        // Only the length of ids matters, since the builder ignores the value it is handed. The
        // list goes out of scope at the end of each pass, so the time includes destroying the
        // 10,000 rows as well as building them.
        El list = col().children(
            ids, [&](int) { return row().width(120).height(24).padding(6).fill(fill).radius(4); });
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_Build10kElements)->Unit(benchmark::kMillisecond);

void BM_FlattenSpans20Overlapping(benchmark::State& state) {
    std::vector<TextSpan> spans;
    for (std::uint32_t i = 0; i < 20; ++i) {
        TextSpan s;
        // Starts run 0, 7, ... 56 and then wrap to 3 at i = 9 (63 % 60), so the spans are not
        // sorted by start. Each is 12 long, so one starting at 7 overlaps the one from 0 to 12.
        s.start = (i * 7) % 60;
        s.end = s.start + 12;
        if (i % 2)
            s.weight = 600;
        else
            s.color = Color{float(i) / 20, 0, 0, 1};
        spans.push_back(s);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn::text::span::flatten_spans(spans));
}
BENCHMARK(BM_FlattenSpans20Overlapping);

void BM_NotifyFourSubscribers(benchmark::State& state) {
    quarn::live::Source source;
    std::vector<std::shared_ptr<quarn::live::Wake>> wakes;
    // All four wakes share this empty callback, so no real window wake-up enters the time.
    auto waker = std::make_shared<const std::function<void()>>([] {});
    for (int i = 0; i < 4; ++i) {
        wakes.push_back(quarn::live::Wake::make(waker));
        source.subscribe(wakes.back());
    }
    for (auto _ : state) {
        source.notify();
        for (auto& w : wakes)
            w->take_pending();
    }
}
BENCHMARK(BM_NotifyFourSubscribers);

struct App {
    int clicks = 0;
};

void BM_DispatchClick(benchmark::State& state) {
    App app;
    El button = row().on_click<App>([](App& a, quarn::el_tx::Tx&) { ++a.clicks; });
    quarn::el_tx::Tx tx;
    // Made once before the loop, so a pass times just the call through the stored handler.
    const HandlerState st = HandlerState::of(app);
    for (auto _ : state)
        button.handlers->on_click->call(st, tx);
    benchmark::DoNotOptimize(app.clicks);
}
BENCHMARK(BM_DispatchClick);

} // namespace

// Presenting on a window: the display link's decision per frame, the surface meter's count and
// publish between rate windows, and one trace frame's push, poll and drain of present times.

#include <benchmark/benchmark.h>

#include <memory>

#include "quarn/quarn/display_link/display_link.hpp"
#include "quarn/quarn/present_time/present_time.hpp"
#include "quarn/quarn/surface_stats/surface_stats.hpp"

namespace {

using namespace quarn;
using namespace std::chrono_literals;

struct Blanks final : display_link::Source {
    std::uint64_t next = 0;
    bool start(int*) override { return true; }
    void stop() override {}
    std::uint64_t take() override { return std::exchange(next, 0); }
    std::uint64_t period_ns() const override { return 16'666'666; }
    std::optional<std::uint32_t> current_display() override { return 0; }
    void bind(std::uint32_t) override {}
};

// One vertical blank a frame, 16.67 ms apart, each decided against a present half a period on.
void BM_NextFrame(benchmark::State& state) {
    Blanks* blanks = nullptr;
    auto link =
        display_link::DisplayLink::create([&]() -> std::variant<std::unique_ptr<display_link::Source>, int> {
            auto b = std::make_unique<Blanks>();
            blanks = b.get();
            return std::unique_ptr<display_link::Source>(std::move(b));
        });
    auto now = display_link::Instant(100s);
    for (auto _ : state) {
        blanks->next = std::uint64_t((now + 16'666'666ns).time_since_epoch().count());
        benchmark::DoNotOptimize(link->next_frame(now));
        link->presented(now + 1ms);
        now += 16'666'666ns;
    }
}
BENCHMARK(BM_NextFrame);

void BM_MeterRedraw(benchmark::State& state) {
    auto shared = std::make_shared<surface_stats::SurfaceStats>();
    const auto t0 = surface_stats::Instant(100s);
    surface_stats::SurfaceMeter meter("bench", shared, t0);
    for (auto _ : state)
        meter.redraw(true, t0 + 1ms); // within the first rate window: totals only
}
BENCHMARK(BM_MeterRedraw);

struct Reports final : present_time::Source {
    std::vector<present_time::Record> queue;
    void take(std::vector<present_time::Record>& out) override {
        out.insert(out.end(), queue.begin(), queue.end());
        queue.clear();
    }
};

// A frame line pushed, the previous frame's report polled, its line drained.
void BM_TraceFramePresents(benchmark::State& state) {
    auto source = std::make_unique<Reports>();
    Reports* reports = source.get();
    const auto anchor = present_time::Instant(100s);
    present_time::Presents presents(anchor, std::move(source));
    std::uint64_t n = 0;
    std::size_t bytes = 0;
    auto sink = [&bytes](std::string_view line) { bytes += line.size(); };
    for (auto _ : state) {
        ++n;
        presents.push("{\"n\":1,\"t\":16.667,\"target_ms\":33.334", n, true, sink);
        reports->queue.emplace_back(n, anchor + std::chrono::nanoseconds(n * 16'666'666));
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_TraceFramePresents);

} // namespace

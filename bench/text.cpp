// Text system speed: shaping and laying out a long paragraph cold, re-breaking it at a new
// width (no shaping), and measuring a text already cached.
#include <benchmark/benchmark.h>

#include <string>

#include "quarn/quarn/text/measure.hpp"
#include "quarn/quarn/text/text_system.hpp"

using namespace quarn::text;

namespace {

std::string paragraph(int words) {
    static const char* pool[] = {"review", "card", "the",     "interval", "grows", "after",  "each", "good",
                                 "answer", "and",  "shrinks", "when",     "you",   "forget", "a",    "fact"};
    std::string s;
    for (int i = 0; i < words; ++i) {
        if (i)
            s += ' ';
        s += pool[(i * 7 + 3) % 16];
    }
    return s;
}

void BM_ShapeParagraphCold(benchmark::State& state) {
    text_system::TextSystem sys({}, text_system::default_families());
    std::string text = "0000 " + paragraph(1000);
    el_text::TextStyle style;
    text_system::BuildInput in;
    in.style = &style;
    in.scale = 2.0f;
    in.max_width = 1200.0f;
    unsigned n = 0;
    for (auto _ : state) {
        // A new text each time, so every build misses the cache and shapes.
        ++n;
        for (int i = 0; i < 4; ++i)
            text[static_cast<std::size_t>(i)] = static_cast<char>('a' + (n >> (4 * i)) % 16);
        in.text = text;
        benchmark::DoNotOptimize(sys.build_layout(in));
        sys.end_commit();
    }
}
BENCHMARK(BM_ShapeParagraphCold)->Unit(benchmark::kMillisecond);

void BM_ReBreakAtNewWidth(benchmark::State& state) {
    text_system::TextSystem sys({}, text_system::default_families());
    const std::string text = paragraph(1000);
    el_text::TextStyle style;
    text_system::BuildInput in;
    in.text = text;
    in.style = &style;
    in.scale = 2.0f;
    float width = 1200.0f;
    in.max_width = width;
    sys.build_layout(in);
    const std::uint32_t shaped = sys.shaping_counter();
    for (auto _ : state) {
        sys.end_commit();
        sys.end_commit(); // the previous width is idle and held only by the cache: re-broken in place
        width = width == 1200.0f ? 900.0f : 1200.0f;
        in.max_width = width;
        benchmark::DoNotOptimize(sys.build_layout(in));
    }
    state.counters["shapings"] = static_cast<double>(sys.shaping_counter() - shaped);
}
BENCHMARK(BM_ReBreakAtNewWidth)->Unit(benchmark::kMicrosecond);

void BM_MeasureCached(benchmark::State& state) {
    el_text::TextStyle style;
    measure::measure("Measured once, then served from the cache", {}, style, 200.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            measure::measure("Measured once, then served from the cache", {}, style, 200.0f));
}
BENCHMARK(BM_MeasureCached);

} // namespace

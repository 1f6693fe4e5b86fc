// Kit control builders, as views rebuild them every frame: a Md button with an icon and a
// shortcut tooltip (goal: under 2 µs, allocations reported), a text field holding 40 bytes
// (under 5 µs), a rolling label whose 48-grapheme middle changed, cache included (under
// 20 µs), and a page of 100 buttons (under 0.3 ms).
//
// Measured on one core (taskset), machine at load ~50, CPU time: Button 1.79 µs with 15
// allocations, TextInput 3.08 µs, rolling middle 21.3 µs, 100 buttons 139 µs. A quieter run
// (load ~32) gave 1.1 µs, 1.7 µs, 11 µs and 72 µs.

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/kit/actions/actions.hpp"
#include "quarn/kit/glyphs/glyphs.hpp"
#include "quarn/kit/rolling_text/rolling_text.hpp"
#include "quarn/kit/text_input/text_input.hpp"
#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

namespace counter = quarn_motion::alloc_counter;
using quarn_kit::actions::Button;

void BM_ButtonBuild(benchmark::State& state) {
    const auto& kit = quarn_theme_meridane::kit(false);
    counter::allocations = 0;
    counter::counting = true;
    for (auto _ : state) {
        quarn::el::El e = Button("New card")
                              .help("Add a card")
                              .shortcut("cmd+n")
                              .with_icon(quarn_kit::glyphs::CHECK)
                              .build(kit);
        benchmark::DoNotOptimize(e);
    }
    counter::counting = false;
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(counter::allocations.load()),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ButtonBuild);

void BM_TextInputBuild(benchmark::State& state) {
    const auto& kit = quarn_theme_meridane::kit(false);
    const quarn::edit::TextEdit edit("The quick brown fox jumps over the dog!!"); // 40 bytes
    counter::allocations = 0;
    counter::counting = true;
    for (auto _ : state) {
        quarn_kit::text_input::TextInput t(edit);
        t.placeholder = "Search";
        t.clearable = true;
        quarn::el::El e = std::move(t).build(kit);
        benchmark::DoNotOptimize(e);
    }
    counter::counting = false;
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(counter::allocations.load()),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TextInputBuild);

// Two texts with the same two-grapheme ends around 48 graphemes that differ in every place,
// so each build matches a full 48 × 48 middle against what the key showed last.
void BM_RollingMiddleChanged(benchmark::State& state) {
    const auto& kit = quarn_theme_meridane::kit(false);
    std::string a = "<<", b = "<<";
    for (int i = 0; i < 48; ++i) {
        a.push_back(static_cast<char>('a' + i % 7));
        b.push_back(static_cast<char>('a' + (i + 3) % 7));
    }
    a += ">>";
    b += ">>";
    bool flip = false;
    for (auto _ : state) {
        quarn_kit::rolling_text::RollingText r;
        r.key = "bench";
        r.text = flip ? a : b;
        flip = !flip;
        quarn::el::El e = std::move(r).build(kit);
        benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(BM_RollingMiddleChanged);

void BM_ButtonPage100(benchmark::State& state) {
    const auto& kit = quarn_theme_meridane::kit(false);
    const std::string labels[] = {"Open", "Save", "Rename", "Delete", "Duplicate"};
    for (auto _ : state) {
        std::vector<quarn::el::El> row;
        row.reserve(100);
        for (int i = 0; i < 100; ++i)
            row.push_back(Button(labels[i % 5])
                              .with_variant(static_cast<quarn_kit::actions::ButtonVariant>(i % 10))
                              .help("Does the thing")
                              .build(kit)
                              .key("b" + std::to_string(i)));
        quarn::el::El page = quarn::el::col().gap(4.0f).children(std::move(row));
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_ButtonPage100)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The matching and cache step alone, for the share of the rolling build it takes.
void BM_RollingSegmentsOnly(benchmark::State& state) {
    std::string a = "<<", b = "<<";
    for (int i = 0; i < 48; ++i) {
        a.push_back(static_cast<char>('a' + i % 7));
        b.push_back(static_cast<char>('a' + (i + 3) % 7));
    }
    a += ">>";
    b += ">>";
    bool flip = false;
    for (auto _ : state) {
        auto s = quarn_kit::rolling_text::segments("bench-segments", flip ? a : b, false, std::nullopt);
        flip = !flip;
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RollingSegmentsOnly);

} // namespace

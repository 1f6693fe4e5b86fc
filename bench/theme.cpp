// The built-in theme: parsing its document, looking a colour up, and fetching a built kit.

#include <benchmark/benchmark.h>

#include "quarn/themes/meridane/meridane.hpp"

namespace {

// Each theme is also destroyed inside the loop, so the figure covers parsing plus freeing the
// result.
void parse_builtin_document(benchmark::State& state) {
    for (auto _ : state) {
        auto theme = quarn::theme::Theme::from_json(quarn_theme_meridane::THEME_JSON, false);
        benchmark::DoNotOptimize(theme);
    }
}
BENCHMARK(parse_builtin_document)->Unit(benchmark::kMillisecond);

void try_color_as_authored(benchmark::State& state) {
    // Bound before the loop, so only the lookup by name is timed.
    const auto& theme = quarn_theme_meridane::THEMES[false];
    for (auto _ : state)
        benchmark::DoNotOptimize(theme.try_color("v2-border-border-muted"));
}
BENCHMARK(try_color_as_authored);

void warm_kit(benchmark::State& state) {
    // This untimed call comes first so that any work done only on first use stays out of the
    // figure.
    benchmark::DoNotOptimize(&quarn_theme_meridane::kit(true));
    for (auto _ : state)
        benchmark::DoNotOptimize(&quarn_theme_meridane::kit(true));
}
BENCHMARK(warm_kit);

} // namespace

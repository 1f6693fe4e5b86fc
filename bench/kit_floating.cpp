// The kit's floating surfaces as views rebuild them every frame: the combobox filter over 1,000
// options with a 10-character query (goal: under 1 ms), a 50-item menu with an open submenu
// (under 100 µs) and a 200-option select built open (under 200 µs).
//
// Measured on one core (taskset), machine at load ~50, CPU time: filter 0.245 ms; the menu
// 3.83 ms and the 200-option select 10.6 ms, both missed (50 options: 78 µs, so the growth is
// worse than linear); half the time is glibc's _int_malloc and a seventh page faults.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/kit/combobox/combobox.hpp"
#include "quarn/kit/menu/menu.hpp"
#include "quarn/kit/select/select.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;

void BM_FilterThousandOptions(benchmark::State& state) {
    std::vector<quarn_kit::combobox::ComboboxOption> options;
    const char* words[] = {"Spanish", "Greek", "Physics", "Chemistry", "Verbs", "Nouns", "Kanji", "Rust"};
    for (int i = 0; i < 1000; ++i)
        options.push_back({std::to_string(i),
                           std::string(words[i % 8]) + "::" + words[(i / 8) % 8] + " " + std::to_string(i),
                           i % 3 == 0 ? "deck of words and rules" : "", i % 17 == 0});
    for (auto _ : state)
        benchmark::DoNotOptimize(quarn_kit::combobox::filtered(options, "spanishver"));
}
BENCHMARK(BM_FilterThousandOptions);

void BM_MenuFiftyItemsWithSubmenu(benchmark::State& state) {
    const auto& kit = quarn_theme_meridane::kit(false);
    for (auto _ : state) {
        quarn_kit::menu::Menu m("menu");
        m.open = true;
        for (int i = 0; i < 50; ++i) {
            quarn_kit::menu::MenuItem item("Item " + std::to_string(i));
            item = std::move(item).shortcut("Ctrl+" + std::to_string(i % 10)).checked(i % 7 == 0);
            if (i == 10) {
                std::vector<quarn_kit::menu::MenuEntry> sub;
                for (int k = 0; k < 10; ++k)
                    sub.emplace_back(std::make_unique<quarn_kit::menu::MenuItem>("Sub " + std::to_string(k)));
                item = std::move(item).entries(std::move(sub), true);
            }
            m = std::move(m).item(std::move(item));
        }
        std::vector<El> overlays;
        El trigger = std::move(m).build(kit, overlays);
        benchmark::DoNotOptimize(trigger);
        benchmark::DoNotOptimize(overlays);
    }
}
BENCHMARK(BM_MenuFiftyItemsWithSubmenu)->Unit(benchmark::kMicrosecond);

void BM_SelectTwoHundredOptionsOpen(benchmark::State& state) {
    const auto& kit = quarn_theme_meridane::kit(false);
    for (auto _ : state) {
        quarn_kit::select::Select s("select");
        s.open = true;
        for (int i = 0; i < state.range(0); ++i)
            s = std::move(s).option("Option " + std::to_string(i), "Group " + std::to_string(i / 20));
        s = std::move(s).current("Option 42");
        std::vector<El> overlays;
        El trigger = std::move(s).build(kit, overlays);
        benchmark::DoNotOptimize(trigger);
        benchmark::DoNotOptimize(overlays);
    }
}
BENCHMARK(BM_SelectTwoHundredOptionsOpen)->Arg(200)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

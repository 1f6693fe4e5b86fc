// The kit's floating surfaces as views rebuild them every frame: the combobox filter over 1,000
// options with a 10-character query (goal: under 1 ms), a 50-item menu with an open submenu
// (under 100 µs) and a 200-option select built open (under 200 µs).
//
// Measured on one core (taskset -c 7), CPU time, median of 3, machine at load ~20: filter
// 0.159 ms; with the heap kept (the WarmHeap runs) the menu 78 µs and the 200-option select
// 177 µs (91 µs and 188 µs before the rows were built in place with shared check slots).
// Without it glibc hands the freed pages back after every build and faults them in again:
// 2 faults per menu and 102 per select, each ~100-200 µs on this virtual machine, so 0.41 ms
// and 6.6 ms (3.83 ms and 10.6 ms before, at load ~50).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "quarn/kit/combobox/combobox.hpp"
#include "quarn/kit/menu/menu.hpp"
#include "quarn/kit/select/select.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using quarn::el::El;

long minor_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// First touches of fresh memory per iteration: the pages glibc handed back and faults in again.
void count_faults(benchmark::State& state, long before) {
    state.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(minor_faults() - before), benchmark::Counter::kAvgIterations);
}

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

void menu_fifty_items(benchmark::State& state) {
    const auto& kit = quarn_theme_meridane::kit(false);
    const long faults = minor_faults();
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
    count_faults(state, faults);
}
void BM_MenuFiftyItemsWithSubmenu(benchmark::State& state) { menu_fifty_items(state); }
BENCHMARK(BM_MenuFiftyItemsWithSubmenu)->Unit(benchmark::kMicrosecond);

void select_options_open(benchmark::State& state) {
    const auto& kit = quarn_theme_meridane::kit(false);
    const long faults = minor_faults();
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
    count_faults(state, faults);
}
void BM_SelectTwoHundredOptionsOpen(benchmark::State& state) { select_options_open(state); }
BENCHMARK(BM_SelectTwoHundredOptionsOpen)->Arg(200)->Arg(50)->Unit(benchmark::kMicrosecond);

// The same with freed memory kept by the allocator, as a long-running program's heap is (its
// large frees raise glibc's thresholds): a build that frees everything at the top of an
// otherwise empty heap has glibc hand the pages back and fault them in again every time.
// Registered last, since the setting holds for the rest of the process.
void keep_heap() {
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        return true;
    }();
    (void)kept;
}

void BM_MenuFiftyItemsWithSubmenuWarmHeap(benchmark::State& state) {
    keep_heap();
    menu_fifty_items(state);
}
BENCHMARK(BM_MenuFiftyItemsWithSubmenuWarmHeap)->Unit(benchmark::kMicrosecond);

void BM_SelectTwoHundredOptionsOpenWarmHeap(benchmark::State& state) {
    keep_heap();
    select_options_open(state);
}
BENCHMARK(BM_SelectTwoHundredOptionsOpenWarmHeap)->Arg(200)->Arg(50)->Unit(benchmark::kMicrosecond);

} // namespace

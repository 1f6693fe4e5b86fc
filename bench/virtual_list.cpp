// The virtual list at 1k to 1M rows: key replacement, prefix-sum rebuilds, positional
// queries and window choice.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/quarn/virtual_list/virtual_list.hpp"

using quarn::virtual_list::VirtualList;

namespace {

std::vector<std::string> keys(std::size_t n, const char* prefix) {
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(prefix + std::to_string(i));
    return out;
}

VirtualList list_of(std::size_t n) {
    VirtualList list;
    list.set_estimate(24);
    list.set_gap(4);
    list.viewport = 800;
    list.set_keys(keys(n, "row-"), 1, false, 0);
    for (std::size_t i = 0; i < n; i += 3)
        list.set_height(list.keys()[i], 40);
    list.sums();
    return list;
}

// A list whose keys have changed before, as a list showing a live source is: the new
// arrays go into the memory the previous change left.
void set_keys_new(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    auto list = list_of(n);
    list.set_keys(keys(n, "row-"), 1, false, 0);
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = keys(n, "new-");
        state.ResumeTiming();
        list.set_keys(std::move(fresh), 2, true, 1000);
        state.PauseTiming();
        list.set_keys(keys(n, "row-"), 1, false, 0);
        state.ResumeTiming();
    }
}

// The first key change of a list that holds rows: every new array is fresh memory.
void set_keys_first_change(benchmark::State& state) {
    auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto list = list_of(n);
        auto fresh = keys(n, "new-");
        state.ResumeTiming();
        list.set_keys(std::move(fresh), 2, true, 1000);
        state.PauseTiming();
        list = VirtualList();
        state.ResumeTiming();
    }
}

void sums_rebuild(benchmark::State& state) {
    auto list = list_of(static_cast<std::size_t>(state.range(0)));
    float h = 30;
    for (auto _ : state) {
        h = h == 30 ? 31 : 30;
        list.set_height("row-1", h);
        benchmark::DoNotOptimize(list.sums().data());
    }
}

void range_query(benchmark::State& state) {
    auto list = list_of(static_cast<std::size_t>(state.range(0)));
    float top = list.max_offset();
    float x = 0;
    for (auto _ : state) {
        x += 7919.0f;
        if (x > top)
            x -= top;
        benchmark::DoNotOptimize(list.visible_range(false, x));
    }
}

// Offsets as a scroll produces them: small steps, so the searched sums stay warm.
void range_query_scroll(benchmark::State& state) {
    auto list = list_of(static_cast<std::size_t>(state.range(0)));
    float top = list.max_offset();
    float x = top / 2;
    for (auto _ : state) {
        x += 13.0f;
        if (x > top)
            x = 0;
        benchmark::DoNotOptimize(list.visible_range(false, x));
    }
}

void select_mounted(benchmark::State& state) {
    auto list = list_of(static_cast<std::size_t>(state.range(0)));
    float top = list.max_offset();
    float x = top / 2;
    list.select(false, nullptr, x);
    quarn::virtual_list::KeySet mounted;
    for (std::size_t i = list.start; i < list.end; ++i)
        mounted.insert(list.keys()[i]);
    for (auto _ : state) {
        x += 13;
        benchmark::DoNotOptimize(list.select(false, &mounted, x));
    }
}

} // namespace

BENCHMARK(set_keys_new)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(set_keys_first_change)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sums_rebuild)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(range_query)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(range_query_scroll)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);
BENCHMARK(select_mounted)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

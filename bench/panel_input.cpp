// An overlay panel's pointer logic for one poll, the X round trip apart: a Regions panel with
// eight regions, the pointer wandering across them.

#include <benchmark/benchmark.h>

#include "quarn/quarn/window/panel_input.hpp"

namespace {

using namespace quarn::window::panel;

void BM_PanelPoll(benchmark::State& state) {
    PanelInput in;
    in.input_mode = InputMode::Regions;
    for (int i = 0; i < 8; ++i)
        in.regions.push_back({40.0f * i, 10, 40.0f * i + 30, 50});
    PollInput p;
    p.width = 320;
    p.height = 60;
    float x = 0;
    bool ignoring = true;
    for (auto _ : state) {
        x = x >= 330 ? -5 : x + 1.5f;
        p.local = {x, 30};
        p.ignoring = ignoring;
        p.now += std::chrono::milliseconds(16);
        PollResult r = poll(in, p);
        if (r.ignore)
            ignoring = *r.ignore;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PanelPoll);

} // namespace

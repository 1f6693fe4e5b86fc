// Snapping a frame's nodes (goals: 10,000 at rest under 0.5 ms; 1,000 gliding under 0.25 ms).

#include <benchmark/benchmark.h>

#include "quarn/quarn/runtime/paint/pixel_snap.hpp"

#include <vector>

namespace {

using namespace quarn::runtime::pixel_snap;

// A grid of rows at fractional places, as scaled layout leaves them.
std::vector<Edges> rows(int n) {
    std::vector<Edges> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const float x = 8.3f + static_cast<float>(i % 7) * 0.17f, y = static_cast<float>(i) * 21.37f;
        out.push_back({x, y, x + 300.6f, y + 20.4f});
    }
    return out;
}

// gliding 0: 10,000 rows at rest. gliding 1: 1,000 rows easing the last 0.8 px into rest over a
// second, over and over: every one glides (snapped in part), and the few within 1/16 px keep a
// snap state.
void BM_Snapped(benchmark::State& state) {
    const bool gliding = state.range(0) != 0;
    const auto rests = rows(gliding ? 1000 : 10000);
    std::vector<std::optional<SnapState>> kept(rests.size());
    Glides glides;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        glides.begin_frame({0, 0}, frame / 60.0);
        for (size_t i = 0; i < rests.size(); ++i) {
            Edges animated = rests[i];
            std::optional<Motion> m;
            if (gliding) {
                const float left = 0.01f + static_cast<float>((frame + i) % 60) / 60;
                animated[1] += 0.8f * left;
                animated[3] += 0.8f * left;
                m = motion(animated, rests[i], false, false, 1);
            }
            // Each node's snap state stays in its slot, as the paint pass keeps it.
            Edges painted = glides.snap(i + 1, m, animated, rests[i], {0, 0}, 1, 0, kept[i]);
            benchmark::DoNotOptimize(painted);
        }
    }
}
BENCHMARK(BM_Snapped)->ArgName("gliding")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

// Snapping a frame's nodes (goals: 10,000 at rest under 0.5 ms; 1,000 gliding under 0.25 ms).

#include <benchmark/benchmark.h>

#include "quarn/quarn/runtime/pixel_snap/pixel_snap.hpp"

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

void BM_SnappedResting(benchmark::State& state) {
    const auto rects = rows(10000);
    std::vector<std::optional<SnapState>> kept(rects.size());
    Glides glides;
    double time = 0;
    for (auto _ : state) {
        glides.begin_frame({0, 0}, time += 1.0 / 60);
        for (size_t i = 0; i < rects.size(); ++i) {
            Snapped s = glides.snapped(i + 1, std::nullopt, rects[i], rects[i], {0, 0}, 1, 0, kept[i]);
            kept[i] = s.state;
            benchmark::DoNotOptimize(s.rect);
        }
    }
}
BENCHMARK(BM_SnappedResting)->Unit(benchmark::kMicrosecond);

// 1,000 rows easing the last 0.8 px into rest over a second, over and over: every one glides
// (snapped in part), and the few within 1/16 px keep a snap state.
void BM_SnappedGliding(benchmark::State& state) {
    const auto rests = rows(1000);
    std::vector<std::optional<SnapState>> kept(rests.size());
    Glides glides;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        glides.begin_frame({0, 0}, frame / 60.0);
        for (size_t i = 0; i < rests.size(); ++i) {
            const float left = 0.01f + static_cast<float>((frame + i) % 60) / 60;
            Edges animated = rests[i];
            animated[1] += 0.8f * left;
            animated[3] += 0.8f * left;
            const auto m = motion(animated, rests[i], false, false, 1);
            Snapped s = glides.snapped(i + 1, m, animated, rests[i], {0, 0}, 1, 0, kept[i]);
            kept[i] = s.state;
            benchmark::DoNotOptimize(s.rect);
        }
    }
}
BENCHMARK(BM_SnappedGliding)->Unit(benchmark::kMicrosecond);

} // namespace

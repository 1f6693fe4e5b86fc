// A 4K backdrop made ready for a composed desktop: decoded, cropped to a 2880 × 1800 output's
// shape and resized to it with the Catmull-Rom filter, then premultiplied. The picture is a
// gradient with grain, which compresses like a photograph more than a flat fill does.
//
//   taskset -c 5 build-bench/bench/bench_desktop_backdrop

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "quarn/quarn/desktop/backdrop.hpp"
#include "quarn/quarn/render/png.hpp"

using namespace quarn;

namespace {

void BM_Backdrop4kTo2880x1800(benchmark::State& state) {
    constexpr std::uint32_t W = 3840, H = 2160;
    std::vector<std::uint8_t> px(std::size_t(W) * H * 4);
    std::minstd_rand grain(7);
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * W + x) * 4];
            const auto g = int(grain() % 12);
            p[0] = std::uint8_t(std::min(255, int(x * 200 / W) + g));
            p[1] = std::uint8_t(std::min(255, int(y * 180 / H) + g));
            p[2] = std::uint8_t(std::min(255, 90 + g));
            p[3] = 255;
        }
    const auto path = (std::filesystem::temp_directory_path() / "bench-desktop-backdrop.png").string();
    if (!render::write_png(path, W, H, px).ok()) {
        state.SkipWithError("couldn't write the picture");
        return;
    }
    for (auto _ : state) {
        auto b = desktop::load_backdrop(path, {2880, 1800});
        if (!b.ok())
            state.SkipWithError(b.error().message.c_str());
        benchmark::DoNotOptimize(b);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_Backdrop4kTo2880x1800)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

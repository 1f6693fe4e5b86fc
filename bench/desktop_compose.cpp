// A composed desktop frame of three windows at 2880 × 1800 pixels (1440 × 900 points at scale
// 2) on lavapipe: the CPU's share (recording the masks, blurs, backdrop, shadows and windows)
// and the whole frame until the GPU has finished it.
//
//   export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//   LP_NUM_THREADS=1 taskset -c 5 build-bench/bench/bench_desktop_compose

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "quarn/quarn/desktop/composer.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/gpu.hpp"

using namespace quarn;

namespace {

constexpr std::uint32_t W = 2880, H = 1800;

struct Scene {
    render::Gpu gpu;
    std::shared_ptr<gpu::Texture> output, backdrop;
    std::vector<desktop::ComposedWindow> windows;
};

Scene& scene() {
    static Scene s = [] {
        auto g = render::Gpu::try_for(render::Gpu::instance(), nullptr, 0, false);
        if (!g)
            std::abort();
        Scene s{std::move(g.value()), {}, {}, {}};
        const VkImageUsageFlags use = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
        auto& device = s.gpu.device;
        auto e = device->encoder();
        const auto fill = [&](std::uint32_t w, std::uint32_t h, std::array<float, 4> c) {
            auto t = device->create_texture(w, h, gpu::Format::Rgba8Srgb, use);
            e->begin_pass(t, c.data());
            e->end_pass();
            return t;
        };
        s.output = fill(W, H, {0, 0, 0, 1});
        s.backdrop = fill(W, H, {0.3f, 0.5f, 0.7f, 1});
        struct Placed {
            float x, y, w, h;
            bool key;
        };
        for (const Placed& p : {Placed{100, 80, 1040, 680, false}, Placed{700, 300, 600, 420, true},
                                Placed{1200, 60, 220, 520, false}}) {
            const desktop::PixelSize size{std::uint32_t(p.w * 2), std::uint32_t(p.h * 2)};
            s.windows.push_back({fill(size.width, size.height, {0.9f, 0.9f, 0.92f, 1}),
                                 desktop::window_uniforms({p.x, p.y}, {0, 0}, 2, size, {W, H}, 10, p.key),
                                 true});
        }
        device->submit_encoder(std::move(e));
        device->poll(true);
        return s;
    }();
    return s;
}

void BM_ComposeThreeWindowsCpu(benchmark::State& state) {
    Scene& s = scene();
    auto& device = s.gpu.device;
    desktop::Composer composer(device, gpu::Format::Rgba8Srgb);
    for (auto _ : state) {
        auto e = device->encoder();
        composer.compose(*e, s.output, s.backdrop, s.windows);
        device->submit_encoder(std::move(e));
        state.PauseTiming();
        device->poll(true); // the GPU's time is the next benchmark's
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ComposeThreeWindowsCpu)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ComposeThreeWindowsUntilDone(benchmark::State& state) {
    Scene& s = scene();
    auto& device = s.gpu.device;
    desktop::Composer composer(device, gpu::Format::Rgba8Srgb);
    for (auto _ : state) {
        auto e = device->encoder();
        composer.compose(*e, s.output, s.backdrop, s.windows);
        device->submit_encoder(std::move(e));
        device->poll(true);
    }
}
BENCHMARK(BM_ComposeThreeWindowsUntilDone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

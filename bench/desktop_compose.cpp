// A composed desktop frame of three opaque windows at 2880 × 1800 pixels (1440 × 900 points at
// scale 2) on lavapipe: the CPU's share (recording the masks, blurs, backdrop, shadows and
// windows) and the whole frame until the GPU has finished it, with the backdrop copied in (a
// backdrop the compositor made) or drawn (any other texture), and with the same windows not
// known to be opaque, so that every pixel of them goes through the full shader. "process_cpu_ms" is the CPU
// time of the whole process a frame, lavapipe's threads included, which a loaded machine inflates less than
// the wall time.
//
//   export VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
//   LP_NUM_THREADS=1 taskset -c 5 build-bench/bench/bench_desktop_compose

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "quarn/quarn/desktop/composer.hpp"
#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/render/gpu.hpp"

using namespace quarn;

namespace {

constexpr std::uint32_t W = 2880, H = 1800;

struct Scene {
    render::Gpu gpu;
    std::unique_ptr<desktop::Composer> composer;
    std::shared_ptr<gpu::Texture> output, copied_backdrop, drawn_backdrop;
    std::vector<desktop::ComposedWindow> windows, translucent;
};

Scene& scene() {
    static Scene s = [] {
        auto g = render::Gpu::try_for(render::Gpu::instance(), nullptr, 0, false);
        if (!g)
            std::abort();
        Scene s{std::move(g.value()), {}, {}, {}, {}, {}, {}};
        auto& device = s.gpu.device;
        s.composer = std::make_unique<desktop::Composer>(device, gpu::Format::Rgba8Srgb);
        const VkImageUsageFlags use = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                      VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        auto e = device->encoder();
        const auto fill = [&](std::uint32_t w, std::uint32_t h, std::array<float, 4> c) {
            auto t = device->create_texture(w, h, gpu::Format::Rgba8Srgb, use);
            e->begin_pass(t, c.data());
            e->end_pass();
            return t;
        };
        s.output = fill(W, H, {0, 0, 0, 1});
        s.drawn_backdrop = fill(W, H, {0.3f, 0.5f, 0.7f, 1});
        s.copied_backdrop = s.composer->backdrop_texture({W, H});
        const VkClearColorValue colour{{0.3f, 0.5f, 0.7f, 1}};
        const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(e->cmd, s.copied_backdrop->image, VK_IMAGE_LAYOUT_GENERAL, &colour, 1, &all);
        e->keep(s.copied_backdrop);
        struct Placed {
            float x, y, w, h;
            bool key;
        };
        for (const Placed& p : {Placed{100, 80, 1040, 680, false}, Placed{700, 300, 600, 420, true},
                                Placed{1200, 60, 220, 520, false}}) {
            const desktop::PixelSize size{std::uint32_t(p.w * 2), std::uint32_t(p.h * 2)};
            auto texture = s.composer->window_texture(size);
            const float grey[] = {0.9f, 0.9f, 0.92f, 1};
            e->begin_pass(texture, grey);
            e->end_pass();
            const auto uniforms = desktop::window_uniforms({p.x, p.y}, {0, 0}, 2, size, {W, H}, 10, p.key);
            s.windows.push_back({texture, uniforms, true, true});
            s.translucent.push_back({texture, uniforms, true, false});
        }
        device->submit_encoder(std::move(e));
        device->poll(true);
        return s;
    }();
    return s;
}

void frame(Scene& s, const std::shared_ptr<gpu::Texture>& backdrop,
           const std::vector<desktop::ComposedWindow>& windows) {
    auto& device = s.gpu.device;
    auto e = device->encoder();
    s.composer->compose(*e, s.output, backdrop, windows);
    device->submit_encoder(std::move(e));
}

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

void BM_ComposeThreeWindowsCpu(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        frame(s, s.copied_backdrop, s.windows);
        state.PauseTiming();
        s.gpu.device->poll(true); // the GPU's time is the next benchmark's
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ComposeThreeWindowsCpu)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first frame also builds lavapipe's code for each pipeline: it is left out.
void until_done(benchmark::State& state, bool copied, bool opaque) {
    Scene& s = scene();
    const auto& backdrop = copied ? s.copied_backdrop : s.drawn_backdrop;
    const auto& windows = opaque ? s.windows : s.translucent;
    frame(s, backdrop, windows);
    s.gpu.device->poll(true);
    const double cpu = process_cpu_ms();
    for (auto _ : state) {
        frame(s, backdrop, windows);
        s.gpu.device->poll(true);
    }
    state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu) / double(state.iterations());
}

void BM_ComposeThreeWindowsUntilDone(benchmark::State& state) { until_done(state, true, true); }
BENCHMARK(BM_ComposeThreeWindowsUntilDone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ComposeThreeWindowsDrawnBackdropUntilDone(benchmark::State& state) { until_done(state, false, true); }
BENCHMARK(BM_ComposeThreeWindowsDrawnBackdropUntilDone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_ComposeThreeWindowsNotKnownOpaqueUntilDone(benchmark::State& state) {
    until_done(state, true, false);
}
BENCHMARK(BM_ComposeThreeWindowsNotKnownOpaqueUntilDone)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

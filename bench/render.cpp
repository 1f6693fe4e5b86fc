// The renderer's CPU costs per frame, its GPU time on whatever device is present, and the
// staging belt's write rates. Run by hand, pinned to one core; on a machine without a GPU:
//   VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json taskset -c 2 build/bench/bench_render

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/staging/staging.hpp"

namespace {

using namespace quarn::render;

Gpu& gpu() {
    static Gpu g = [] {
        auto opened = Gpu::try_for(Gpu::instance(), nullptr, 0, false);
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().message.c_str());
            std::exit(1);
        }
        return opened.value();
    }();
    return g;
}

// Records and submits one frame of `renderer` into `target` over white; the caller waits.
void submit_frame(Renderer& renderer, Offscreen& target) {
    auto encoder = gpu().device->encoder();
    renderer.draw(*encoder, target.texture, {1, 1, 1, 1});
    renderer.submit(std::move(encoder));
}

// A window's worth of rounded rects, borders and glyphs.
std::vector<Instance> scene(size_t n, uint32_t w, uint32_t h) {
    std::vector<Instance> list(n);
    for (size_t i = 0; i < n; ++i) {
        Instance& in = list[i];
        in.rect = {float(i * 37 % w), float(i * 53 % h), 24, 16};
        in.radii = {4, 4, 4, 4};
        in.fill = {0.2f, 0.3f, 0.4f, 1};
        in.params = {i % 5 == 0 ? 1.0f : 0.0f, i % 3 == 0 ? 2.0f : 0.0f, 0, 1};
        in.border = {0, 0, 0, 1};
    }
    return list;
}

void Prepare(benchmark::State& state) {
    const bool changed = state.range(0) != 0;
    Renderer renderer(gpu().device, quarn::gpu::Format::Bgra8Unorm);
    GlyphAtlas atlas;
    auto list = scene(10000, 1040, 680);
    renderer.prepare(atlas, list, 1040, 680);
    auto encoder = gpu().device->encoder();
    float tick = 0;
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            tick += 0.001f;
            for (auto& in : list)
                in.fill.x = tick;
            state.ResumeTiming();
        }
        renderer.prepare(atlas, list, 1040, 680);
        // Hand the chunks back now and then so the belt stays in a steady state.
        state.PauseTiming();
        renderer.submit(gpu().device->encoder());
        gpu().device->poll(true);
        state.ResumeTiming();
    }
    state.SetLabel(changed ? "all changed" : "unchanged");
}
BENCHMARK(Prepare)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Recording and submitting one frame (CPU), and the frame's GPU time waited for.
void EncodeAndSubmit(benchmark::State& state) {
    const bool wait = state.range(0) != 0;
    auto& g = gpu();
    Renderer renderer(g.device, quarn::gpu::Format::Bgra8Unorm);
    GlyphAtlas atlas;
    auto list = scene(10000, 1040, 680);
    renderer.prepare(atlas, list, 1040, 680);
    auto target = Offscreen::with_format(g.device, 1040, 680, quarn::gpu::Format::Bgra8Unorm);
    for (auto _ : state) {
        submit_frame(renderer, target);
        if (wait)
            g.device->poll(true);
        else {
            state.PauseTiming();
            g.device->poll(true);
            state.ResumeTiming();
        }
    }
    state.SetLabel(wait ? "GPU frame at 1040x680, waited" : "encode and submit");
}
// Fixed iterations: each one waits for a whole frame on the device, which a CPU device
// takes long over.
BENCHMARK(EncodeAndSubmit)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Recording one frame of 10,000 instances (CPU) on its own: lavapipe's submit runs the GPU
// work on the CPU, which EncodeAndSubmit counts. First argument 1: the frame also writes the
// timestamps a measured video frame asks for. Second argument 1: the scene's instance kinds
// come in runs of 500 as painted windows have them, rather than changing every instance or
// two, so a pipeline is bound 20 times instead of 6,667.
void Encode(benchmark::State& state) {
    auto& g = gpu();
    Renderer renderer(g.device, quarn::gpu::Format::Bgra8Unorm);
    GlyphAtlas atlas;
    auto list = scene(10000, 1040, 680);
    if (state.range(1) != 0)
        for (size_t i = 0; i < list.size(); ++i)
            list[i].params.y = (i / 500) % 2 ? 2.0f : 0.0f;
    renderer.prepare(atlas, list, 1040, 680);
    auto target = Offscreen::with_format(g.device, 1040, 680, quarn::gpu::Format::Bgra8Unorm);
    const PassTimestamps timing{g.device->create_timestamp_queries(2), 0, 1};
    const bool timed = state.range(0) != 0 && timing.set;
    submit_frame(renderer, target); // builds the pipelines
    g.device->poll(true);
    for (auto _ : state) {
        auto encoder = g.device->encoder();
        renderer.encode_pass(*encoder, target.texture, {true, {1, 1, 1, 1}}, timed ? &timing : nullptr);
        state.PauseTiming();
        renderer.submit(std::move(encoder));
        g.device->poll(true);
        state.ResumeTiming();
    }
    state.SetLabel(std::string(timed ? "record, timestamps written" : "record") +
                   (state.range(1) != 0 ? ", kinds in runs" : ", kinds alternating"));
}
// Fixed iterations: each one waits, untimed, for the frame on the device.
BENCHMARK(Encode)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Iterations(300)->Unit(
    benchmark::kMicrosecond);

// A 440 × 300 frosted panel of radius 16 blurring what lies under it by 20.
Instance backdrop_panel() {
    Instance panel;
    panel.rect = {300, 120, 440, 300};
    panel.radii = {16, 16, 16, 16};
    panel.fill = {0, 0, 0, 1};
    panel.params = {20, float(BackdropBlur), 0, 1};
    return panel;
}

// The scene with eight group-opacity layers over it and a frosted panel on top.
std::vector<Instance> layered_scene() {
    auto list = scene(10000, 1040, 680);
    std::vector<PaintSlot> slots;
    std::vector<uint32_t> ids;
    for (int k = 0; k < 8; ++k) {
        const size_t begin = list.size();
        const float x = 40.0f + 120 * float(k);
        list.push_back(Instance::begin_layer({x, 500, 100, 100}, NO_CLIP, {0.6f, 0, 0, false}));
        for (float dy : {0.0f, 40.0f}) {
            Instance r;
            r.rect = {x, 500 + dy, 100, 50};
            r.fill = {0.3f, 0.2f, 0.6f, 1};
            list.push_back(r);
        }
        end_layer(list, slots, ids, begin, slots.size());
    }
    list.push_back(backdrop_panel());
    return list;
}

// A 1920 × 1080 NV12 frame of grey with a luma ramp.
quarn::native_surface::FrameBytes video_frame(uint8_t shade) {
    quarn::native_surface::FrameBytes f;
    f.width = 1920;
    f.height = 1080;
    f.nv12 = true;
    f.bt709 = true;
    f.transfer = quarn::native_surface::Transfer::Bt709;
    f.plane0.resize(size_t(1920) * 1080);
    for (size_t i = 0; i < f.plane0.size(); ++i)
        f.plane0[i] = uint8_t(16 + (i % 1920) * 219 / 1920 + shade % 8);
    f.plane1.assign(f.plane0.size() / 2, 128);
    return f;
}

quarn::native_surface::SurfaceDraw video_draw(const quarn::native_surface::NativeSurface& s, uint32_t at) {
    quarn::native_surface::SurfaceDraw d{s};
    d.rect[0] = 100;
    d.rect[1] = 100;
    d.rect[2] = 640;
    d.rect[3] = 360;
    d.at_instance = at;
    return d;
}

// `prepare` of a frame that didn't change, with layers and a backdrop blur (CPU); arg 1 adds a
// 1080p video surface on top (`prepare_surfaces` as well).
void PrepareLayered(benchmark::State& state) {
    auto& g = gpu();
    Renderer renderer(g.device, quarn::gpu::Format::Bgra8Unorm);
    GlyphAtlas atlas;
    const auto list = layered_scene();
    quarn::native_surface::NativeSurface video;
    if (!video.push_bytes(video_frame(0), 1).ok())
        std::abort();
    std::vector<quarn::native_surface::SurfaceDraw> surfaces;
    if (state.range(0) != 0)
        surfaces.push_back(video_draw(video, uint32_t(list.size())));
    auto target = Offscreen::with_format(g.device, 1040, 680, quarn::gpu::Format::Bgra8Unorm);
    const auto frame = [&] {
        submit_frame(renderer, target);
        g.device->poll(true);
    };
    renderer.prepare_surfaces(surfaces, 1040, 680);
    renderer.prepare(atlas, list, 1040, 680);
    frame();
    // An unchanged frame writes nothing into the belt, so nothing waits to be submitted.
    for (auto _ : state) {
        renderer.prepare_surfaces(surfaces, 1040, 680);
        renderer.prepare(atlas, list, 1040, 680);
    }
    frame();
    if (renderer.surface_stats().planes_uploaded != 0 || renderer.surface_stats().blocks_written != 0)
        state.SkipWithError("an unchanged surface was uploaded again");
    state.SetLabel(state.range(0) ? "8 layers, a backdrop panel and a 1080p surface, unchanged"
                                  : "8 layers and a backdrop panel, unchanged");
}
BENCHMARK(PrepareLayered)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A new 1080p NV12 frame every frame: arg 0 times `prepare_surfaces` alone (making the two
// planes and copying them into the belt), arg 1 the whole frame with the GPU waited for (the
// copies on the device included).
void SurfaceNewFrame(benchmark::State& state) {
    auto& g = gpu();
    Renderer renderer(g.device, quarn::gpu::Format::Bgra8Unorm);
    GlyphAtlas atlas;
    const std::vector<Instance> list = scene(200, 1040, 680);
    quarn::native_surface::NativeSurface video;
    const std::vector surfaces = {video_draw(video, uint32_t(list.size()))};
    auto target = Offscreen::with_format(g.device, 1040, 680, quarn::gpu::Format::Bgra8Unorm);
    std::vector<quarn::native_surface::FrameBytes> frames;
    for (uint8_t i = 0; i < 4; ++i)
        frames.push_back(video_frame(i));
    uint64_t seq = 0;
    const bool whole = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!video.push_bytes(frames[seq % 4], seq).ok())
            std::abort();
        ++seq;
        state.ResumeTiming();
        renderer.prepare_surfaces(surfaces, 1040, 680);
        if (!whole)
            state.PauseTiming();
        renderer.prepare(atlas, list, 1040, 680);
        submit_frame(renderer, target);
        g.device->poll(true);
        if (!whole)
            state.ResumeTiming();
    }
    if (renderer.surface_stats().planes_uploaded != 2)
        state.SkipWithError("the new frame was not uploaded");
    state.SetBytesProcessed(int64_t(state.iterations()) * 1920 * 1080 * 3 / 2);
    state.SetLabel(whole ? "new 1080p NV12 frame, prepared, drawn and waited for"
                         : "new 1080p NV12 frame, prepare_surfaces");
}
BENCHMARK(SurfaceNewFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The GPU time of one effect at 1040 × 680, waited for: a layer blurred by 30 (arg 0) or a
// frosted panel (arg 1), each over the plain scene; arg 2 is the scene alone, to subtract.
void GpuEffect(benchmark::State& state) {
    auto& g = gpu();
    Renderer renderer(g.device, quarn::gpu::Format::Bgra8Unorm);
    GlyphAtlas atlas;
    auto list = scene(2000, 1040, 680);
    if (state.range(0) == 0) {
        std::vector<PaintSlot> slots;
        std::vector<uint32_t> ids;
        const size_t begin = list.size();
        list.push_back(Instance::begin_layer({300, 120, 440, 300}, NO_CLIP, {1, 30, 0, false}));
        Instance r;
        r.rect = {300, 120, 440, 300};
        r.fill = {0.3f, 0.2f, 0.6f, 1};
        list.push_back(r);
        Instance r2 = r;
        r2.rect = {400, 200, 100, 100};
        r2.fill = {0.9f, 0.8f, 0.1f, 1};
        list.push_back(r2);
        end_layer(list, slots, ids, begin, slots.size());
    } else if (state.range(0) == 1) {
        list.push_back(backdrop_panel());
    }
    renderer.prepare(atlas, list, 1040, 680);
    auto target = Offscreen::with_format(g.device, 1040, 680, quarn::gpu::Format::Bgra8Unorm);
    for (auto _ : state) {
        submit_frame(renderer, target);
        g.device->poll(true);
    }
    const char* labels[] = {"blur 30 layer", "backdrop panel", "scene alone"};
    state.SetLabel(labels[state.range(0)]);
}
BENCHMARK(GpuEffect)->Arg(0)->Arg(1)->Arg(2)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();

void BeltWrites(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    auto& g = gpu();
    quarn_staging::Staging belt(g.device);
    auto dst = g.device->create_buffer(64 << 20, VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
    std::vector<std::byte> data(size, std::byte{7});
    const size_t per_batch = std::max<size_t>(1, (8u << 20) / size);
    size_t writes = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < per_batch; ++i)
            belt.write_buffer(dst, (i * size) % (60u << 20), data);
        writes += per_batch;
        state.PauseTiming();
        belt.submit();
        g.device->poll(true);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(writes));
    state.SetBytesProcessed(int64_t(writes * size));
}
BENCHMARK(BeltWrites)->Arg(128)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BeltGlyphPage(benchmark::State& state) {
    auto& g = gpu();
    quarn_staging::Staging belt(g.device);
    auto page = g.device->create_texture(2048, 2048, quarn::gpu::Format::R8Unorm,
                                         VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    std::vector<std::byte> pixels(2048 * 2048, std::byte{9});
    for (auto _ : state) {
        belt.write_texture_rows(page, 0, pixels);
        state.PauseTiming();
        belt.submit();
        g.device->poll(true);
        state.ResumeTiming();
    }
}
BENCHMARK(BeltGlyphPage)->Unit(benchmark::kMicrosecond);

} // namespace

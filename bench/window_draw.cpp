// A runtime's window drawn on the recording window system: a redraw whose frame is unchanged
// (nothing acquired or presented), the frame key's comparison of 10,000 instances, an X11 key
// event becoming a queued key action, and a changed frame of 10,000 instances through the
// drawer and the real renderer on the device (see BM_ChangedFrame10k). Aims: the idle draw
// under 50 µs, the comparison under 20 µs, the key under 5 µs, the changed frame from draw
// start to submit under 3 ms CPU.
//
//   VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json taskset -c 5 build/bench/bench_window_draw
//
// One core (taskset -c 5), shared 8-core VM (no GPU: lavapipe), 2026-12-16, CPU medians of 3:
//   BM_UnchangedIdleDraw          1.9-2.4 µs   (load 10)
//   BM_FrameKeyMatch10k            34-37 µs    (load 10; aim missed, see below)
//   BM_KeyEventToQueuedAction     0.8-1.4 µs   (load 10)
//   BM_ChangedFrame10k/1 scrolled  3.1-3.7 ms  (load 10-11; aim missed: the runtime's frame)
//   BM_ChangedFrame10k/0 new state  24-30 ms   (load 10-11: the view of 10,000 elements built
//                                               again, laid out and painted)
// The comparison is bound by memory, not by the code: glibc's memcmp reads the two 1.28 MB
// lists at about 75 GB/s, and reading the new list alone, even against itself, takes 22-25 µs
// on this machine. Comparing inside the paint pass, against the last pass's list while the new
// instances are still in cache, costs the paint about as much again (the old list still comes
// from memory), so the check stays here. Of the scrolled frame, the render (image upload,
// instance upload, encode, submit) takes 0.26-0.45 ms and the frame key's copy about 40 µs;
// the rest is the runtime's frame, a third of it the motion scene's node lookups in the paint
// walk and the exit mask. lavapipe then takes 55-150 ms of wall time for the 1040 × 680 frame
// (gpu_wait_ms).

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "quarn/quarn/gpu/vk.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/host/tests/recording_platform.hpp"
#include "quarn/quarn/platform/x11/input.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"

namespace bench_window_draw {
struct Still {
    int n = 0;
};
struct Grid {
    int n = 0;
};
} // namespace bench_window_draw

template class quarn::runtime::Runtime<bench_window_draw::Still>;
template class quarn::runtime::Runtime<bench_window_draw::Grid>;

namespace {

using namespace quarn;
using bench_window_draw::Grid;
using bench_window_draw::Still;

struct NoGpu final : quarn::host::FrameGpu {
    bool render(gpu::Surface&, const gpu::SurfaceImage&, runtime::RuntimeCore&,
                std::array<float, 4>) override {
        return true;
    }
    bool finished() override { return true; }
};

struct Rig {
    quarn::host::fakes::RecordingLoop loop;
    std::unique_ptr<runtime::Runtime<Still>> runtime;
    std::unique_ptr<quarn::host::RuntimeAdapter<Still>> adapter;
    std::unique_ptr<quarn::host::Drawer> drawer;
    app::Handle shared;
    std::unique_ptr<quarn::host::WindowHost> host;

    Rig() {
        loop.system.log->acquire_ok = true;
        runtime = runtime::Runtime<Still>::make(
            Still{},
            [](const Still&, runtime::cx::Cx&) {
                return el::el().fill({1, 1, 1, 1});
            },
            640, 480, 1);
        runtime->core().clock_origin = std::chrono::steady_clock::now();
        adapter = std::make_unique<quarn::host::RuntimeAdapter<Still>>(*runtime, quarn::host::Hooks<Still>{});
        drawer = std::make_unique<quarn::host::Drawer>(runtime->core(), quarn::host::DrawOptions{},
                                                       std::make_unique<NoGpu>());
        host = std::make_unique<quarn::host::WindowHost>(quarn::host::HostConfig{}, *adapter, shared,
                                                         drawer.get());
        host->resume(loop);
        host->request_redraw();
        drawer->draw_frame(*host, loop);
    }
};

void BM_UnchangedIdleDraw(benchmark::State& state) {
    Rig rig;
    const auto presented = rig.drawer->presented();
    for (auto _ : state) {
        rig.host->request_redraw();
        rig.drawer->draw_frame(*rig.host, rig.loop);
    }
    if (rig.drawer->presented() != presented)
        state.SkipWithError("an unchanged frame was presented");
}
BENCHMARK(BM_UnchangedIdleDraw);

void BM_FrameKeyMatch10k(benchmark::State& state) {
    std::vector<render::Instance> list(10'000);
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].rect = {float(i % 100) * 10, float(i / 100) * 10, 9, 9};
    quarn::host::FrameFacts facts;
    facts.instances = list;
    const gpu::SurfaceConfig config{gpu::Format::Bgra8Srgb, 1000, 1000};
    std::optional<quarn::host::FrameKey> key;
    quarn::host::FrameKey::record(key, facts, config, false, std::nullopt, true, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(key->matches(facts, config, false, std::nullopt));
}
BENCHMARK(BM_FrameKeyMatch10k);

void BM_KeyEventToQueuedAction(benchmark::State& state) {
    Rig rig;
    const window::WindowId id = rig.host->native()->id();
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = Uint32(id);
    e.key.keysym.sym = SDLK_LEFT;
    e.key.keysym.scancode = SDL_SCANCODE_LEFT;
    keys::Modifiers modifiers;
    for (auto _ : state) {
        auto in = platform::x11::input_events(e, modifiers);
        for (const auto& ev : in.events)
            rig.host->window_event(rig.loop, in.window, ev);
        // Emptied now and then: a queue that only grows would measure its reallocations.
        if (rig.runtime->core().actions.size() > 4096)
            rig.runtime->core().actions.take();
    }
}
BENCHMARK(BM_KeyEventToQueuedAction);

render::Gpu& device() {
    static render::Gpu g = [] {
        auto opened = render::Gpu::try_for(render::Gpu::instance(), nullptr, 0, false);
        if (!opened) {
            std::fprintf(stderr, "%s\n", opened.error().message.c_str());
            std::exit(1);
        }
        return opened.value();
    }();
    return g;
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The real renderer drawing into an offscreen target on the device: everything a window's
// frame does up to the submit, without a swapchain to present to.
struct OffscreenGpu final : quarn::host::FrameGpu {
    render::Renderer renderer{device().device, gpu::Format::Bgra8Unorm};
    std::optional<render::Offscreen> target;
    double cpu_ms = 0; // spent in render: upload, prepare, encode, submit

    bool render(gpu::Surface&, const gpu::SurfaceImage&, runtime::RuntimeCore& rt,
                std::array<float, 4> clear) override {
        const double start = thread_cpu_ms();
        const auto [w, h] = runtime::draw::frame_size(rt);
        if (!target || target->width != w || target->height != h)
            target = render::Offscreen::with_format(device().device, w, h, gpu::Format::Bgra8Unorm);
        auto e = device().device->encoder();
        runtime::draw::draw_frame(rt, renderer, *e, target->texture,
                                  {clear[0], clear[1], clear[2], clear[3]});
        renderer.submit(std::move(e));
        cpu_ms += thread_cpu_ms() - start;
        return true;
    }
    bool finished() override { return true; }
};

// 100 rows of 100 boxes, 10 × 6 points each, one instance apiece, in a scroller on a filled
// root. With `tint` every box's colour follows the state, so each new state changes every
// instance of the frame; a spacer below the rows lets the scroller move.
el::El grid_view(const Grid& s, bool tint) {
    const float t = tint ? float(s.n % 256) / 255.0f : 0.5f;
    el::El rows = el::col();
    for (int r = 0; r < 100; ++r) {
        el::El row = el::row();
        for (int c = 0; c < 100; ++c)
            row = std::move(row).child(el::el().width(10).height(6).fill({t, 0.4f, float(c) / 100.0f, 1}));
        rows = std::move(rows).child(std::move(row));
    }
    rows = std::move(rows).child(el::el().width(10).height(400));
    return el::col()
        .fill({1, 1, 1, 1})
        .child(std::move(rows)
                   .key("grid")
                   .width(1040)
                   .height(680)
                   .flex(0, 0, el::Dimension::points(680))
                   .scroll_y(false));
}

enum class Change { State, Scroll };

// A changed frame of 10,000 instances through the drawer on the device (lavapipe where no GPU
// is present): from the draw's start to the submit, on the CPU, with what the device then
// took to finish the frame as a counter. The change comes between iterations, untimed:
// a new state (the view is built again, and every box's colour changes) or a one-point wheel
// scroll (only the paint moves every box). The render's own CPU time (image upload, prepare,
// encode, submit) is a counter too; the rest is the runtime's frame and the drawer's own work.
void BM_ChangedFrame10k(benchmark::State& state) {
    const auto change = Change(state.range(0));
    quarn::host::fakes::RecordingLoop loop;
    loop.system.log->acquire_ok = true;
    auto rt = runtime::Runtime<Grid>::make(
        Grid{}, [change](const Grid& g, runtime::cx::Cx&) { return grid_view(g, change == Change::State); },
        1040, 680, 1);
    rt->core().clock_origin = std::chrono::steady_clock::now();
    quarn::host::RuntimeAdapter<Grid> adapter(*rt, quarn::host::Hooks<Grid>{});
    auto owned = std::make_unique<OffscreenGpu>();
    OffscreenGpu& gpu = *owned;
    quarn::host::Drawer drawer(rt->core(), quarn::host::DrawOptions{}, std::move(owned));
    app::Handle shared;
    quarn::host::HostConfig config;
    config.launch_size = {1040, 680};
    quarn::host::WindowHost host(std::move(config), adapter, shared, &drawer);
    host.resume(loop);
    const window::WindowId id = host.native()->id();
    host.window_event(loop, id, window::WindowEvent(window::WindowEvent::Kind::PointerMoved, 0, 0));
    float direction = 1;
    const auto next = [&] {
        if (change == Change::State) {
            rt->set_state([](Grid& g) { ++g.n; });
            return;
        }
        window::WindowEvent wheel(window::WindowEvent::Kind::Wheel);
        wheel.x = 500;
        wheel.y = 300;
        wheel.dy = direction;
        wheel.pixel_delta = true;
        direction = -direction;
        host.window_event(loop, id, wheel);
    };
    for (int i = 0; i < 4; ++i) {
        next();
        host.request_redraw();
        drawer.draw_frame(host, loop);
        device().device->poll(true);
    }
    gpu.cpu_ms = 0;
    const auto presented = drawer.presented();
    double gpu_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        next();
        state.ResumeTiming();
        host.request_redraw();
        drawer.draw_frame(host, loop);
        state.PauseTiming();
        const auto t0 = std::chrono::steady_clock::now();
        device().device->poll(true);
        gpu_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        state.ResumeTiming();
    }
    if (drawer.presented() - presented != std::uint64_t(state.iterations()))
        state.SkipWithError("a changed frame was not drawn");
    const double n = double(state.iterations());
    state.counters["render_cpu_ms"] = gpu.cpu_ms / n;
    state.counters["gpu_wait_ms"] = gpu_ms / n;
    state.counters["instances"] = double(rt->core().paint.instances.size());
    state.SetLabel(std::string(change == Change::State ? "new state, " : "scrolled, ") +
                   device().device->adapter.name);
}
// Fixed iterations: each waits for the device's frame, which a CPU device takes long over.
BENCHMARK(BM_ChangedFrame10k)->Arg(0)->Arg(1)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

// A runtime's window drawn on the recording window system (no GPU): a redraw whose frame is
// unchanged (nothing acquired or presented), the frame key's comparison of 10,000 instances,
// and an X11 key event becoming a queued key action. Aims: the idle draw under 50 µs, the
// comparison under 20 µs, the key under 5 µs.
//
// One core (taskset -c 5), shared 8-core VM at load 20-22, 2026-12-16, CPU medians of 3:
//   BM_UnchangedIdleDraw         2.9 µs
//   BM_FrameKeyMatch10k           37 µs   (aim missed: a byte compare of 1.28 MB of instances)
//   BM_KeyEventToQueuedAction    1.8 µs
// A changed 10,000-instance frame from draw start to submit (aim under 3 ms CPU) has no benchmark
// of its own: its parts in bench/render.cpp, one core with lavapipe on it, load 31, were
// Prepare/1 (every instance changed) 152 µs + EncodeAndSubmit/0 1,257 µs CPU, about 1.4 ms with
// the frame key's 37 µs; lavapipe took 1.67 s of wall time for that 1040 × 680 frame.

#include <benchmark/benchmark.h>

#include <SDL.h>

#include "quarn/quarn/app/tests/recording_platform.hpp"
#include "quarn/quarn/platform/x11/input.hpp"
#include "quarn/quarn/runtime/frame/step/runtime_impl.hpp"
#include "quarn/quarn/window/run/run.hpp"

namespace bench_window_draw {
struct Still {
    int n = 0;
};
} // namespace bench_window_draw

template class quarn::runtime::Runtime<bench_window_draw::Still>;

namespace {

using namespace quarn;
using bench_window_draw::Still;

struct NoGpu final : window::draw::FrameGpu {
    bool render(gpu::Surface&, const gpu::SurfaceImage&, runtime::RuntimeCore&,
                std::array<float, 4>) override {
        return true;
    }
    bool finished() override { return true; }
};

struct Rig {
    app::fakes::RecordingLoop loop;
    std::unique_ptr<runtime::Runtime<Still>> runtime;
    std::unique_ptr<window::run::RuntimeHost<Still>> adapter;
    std::unique_ptr<window::draw::Drawer> drawer;
    app::Handle shared;
    std::unique_ptr<app::WindowHost> host;

    Rig() {
        loop.system.log->acquire_ok = true;
        runtime = runtime::Runtime<Still>::make(
            Still{},
            [](const Still&, runtime::cx::Cx&) {
                return el::el().fill({1, 1, 1, 1});
            },
            0, 640, 480, 1);
        runtime->core().clock_origin = std::chrono::steady_clock::now();
        adapter = std::make_unique<window::run::RuntimeHost<Still>>(*runtime, window::run::Hooks<Still>{});
        drawer = std::make_unique<window::draw::Drawer>(runtime->core(), window::draw::DrawOptions{},
                                                        std::make_unique<NoGpu>());
        host = std::make_unique<app::WindowHost>(app::HostConfig{}, *adapter, shared, drawer.get());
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
    window::draw::FrameFacts facts;
    facts.instances = list;
    const gpu::SurfaceConfig config{gpu::Format::Bgra8Srgb, 1000, 1000};
    std::optional<window::draw::FrameKey> key;
    window::draw::FrameKey::record(key, facts, config, false, std::nullopt, true, false);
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
    window::keys::WindowModifiers modifiers;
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

} // namespace

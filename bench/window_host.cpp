// The window host's per-wake work when nothing is pending: the services pump and the runtime's
// window requests, on a shown window with an idle runtime. Aims: each under 1 µs.
//
// One core (taskset -c 5), shared 8-core VM at load 20-22, 2026-12-16, CPU medians of 3:
//   BM_PumpServicesIdle    69 ns
//   BM_ApplyRequestsIdle  8.6 ns
// A window's creation to its configured surface is timed under Xvfb by bench/window_create.sh.

#include <benchmark/benchmark.h>

#include <memory>

#include "quarn/quarn/host/window_host.hpp"

namespace {

using namespace quarn;

// Stands in for a runtime with nothing to do. Each query answers false, None or an empty optional,
// and the setters drop what they are given, so no call leaves state behind and the last iteration
// meets the same runtime as the first. An answer changed to report work would put that work into
// the timings.
struct IdleRuntime final : quarn::host::RuntimePort {
    bool work_pending() const override { return false; }
    bool settle_work() const override { return false; }
    bool actions_queued() const override { return false; }
    bool handler_requests() const override { return false; }
    bool drag_ends_waiting() const override { return false; }
    bool fits_content() const override { return false; }
    // A constant, so the count never advances however many iterations run.
    std::uint64_t frames() const override { return 1; }
    void mark_rebuild(bool) override {}
    bool frame(double, double) override { return false; }
    bool tick_timers() override { return false; }
    void schedule_wakes() override {}
    bool take_wake_request() override { return false; }
    void drop_animation_wake() override {}
    std::optional<window::Instant> next_wake() const override { return std::nullopt; }
    std::optional<window::Instant> frame_time() const override { return std::nullopt; }
    double clock_seconds() const override { return 0; }
    void set_visible(bool) override {}
    void window_hidden() override {}
    std::optional<std::string> take_title() override { return std::nullopt; }
    quarn::host::RuntimeRequest take_request() override { return quarn::host::RuntimeRequest::None; }
    bool take_minimise() override { return false; }
    bool requests_pending() const override { return false; }
    std::optional<quarn::host::FrameRequest> take_frame_request() override { return std::nullopt; }
    bool run_close_hook() override { return false; }
    void set_viewport(window::SizePt, float) override {}
    void set_transparent(bool) override {}
    bool set_screen_origin(window::Point) override { return false; }
    void invalidate_glyphs() override {}
};

// Holds a configuration and nothing else: no device or image stands behind it.
struct NullSurface final : gpu::Surface {
    gpu::SurfaceConfig cfg;
    const gpu::SurfaceConfig& config() const override { return cfg; }
    void configure(const gpu::SurfaceConfig& c) override { cfg = c; }
    // Returns false and writes neither reference, so the caller's image and miss reason keep the
    // values they came in with.
    bool acquire(gpu::SurfaceImage&, gpu::Missed&) override { return false; }
    void set_hook(std::shared_ptr<gpu::PresentHook>) override {}
};

// A window with no platform object behind it. The id and the size are fixed, so two of these could
// not be told apart by id; one per loop is assumed.
struct NullWindow final : window::NativeWindow {
    window::WindowId id() const override { return 1; }
    std::uint64_t native_number() const override { return 1; }
    void show() override {}
    void hide() override {}
    void raise() override {}
    void set_title(const std::string&) override {}
    void set_icon(const window::IconImage&) override {}
    void fill(window::Rgba8) override {}
    std::pair<std::uint32_t, std::uint32_t> inner_size_px() const override { return {640, 400}; }
};

struct NullWindowSurface final : window::WindowSurface {
    window::SurfaceOffer offer() const override { return {{gpu::Format::Bgra8Srgb}, {}}; }
    base::Result<std::unique_ptr<gpu::Surface>>
    configure(const gpu::SurfaceConfig& c, const window::SurfaceChoice&,
              std::optional<window::translucency::AlphaMode>) override {
        // Kept as the concrete type for now, because cfg is not reachable through gpu::Surface. It
        // is filled before the surface is handed over, so config() answers with c from the first
        // call.
        auto s = std::make_unique<NullSurface>();
        s->cfg = c;
        // Converted to the base pointer by hand, which leaves the return a single implicit
        // conversion, into the Result.
        return std::unique_ptr<gpu::Surface>(std::move(s));
    }
};

struct NullSystem final : window::WindowSystem {
    base::Result<std::unique_ptr<window::NativeWindow>> create(const window::WindowAttrs&) override {
        return std::unique_ptr<window::NativeWindow>(new NullWindow());
    }
    base::Result<window::GpuSetUp> set_up_gpu(window::NativeWindow&, bool) override {
        // Both arguments are ignored: the GPU record is default-constructed and no device is
        // opened here.
        return window::GpuSetUp{std::make_shared<window::WindowGpu>(), std::make_unique<NullWindowSurface>()};
    }
};

struct Loop final : window::EventLoop {
    NullSystem system;
    void exit() override {}
    bool exiting() const override { return false; }
    std::vector<window::DisplayDescriptor> displays() override { return {}; }
    // Points into this object, so the loop must outlive whatever keeps the pointer.
    window::WindowSystem* window_system() override { return &system; }
};

// Member order matters: host is built from rt and shared, so it comes after them, and it is
// destroyed first, while they and the loop still exist. No drawer is passed, so drawing stays out
// of both measurements.
struct Shown {
    Loop loop;
    IdleRuntime rt;
    app::Handle shared;
    quarn::host::WindowHost host{quarn::host::HostConfig{}, rt, shared};
    Shown() { host.resume(loop); }
};

// The window is brought up in Shown's constructor, before the timed loop, so one iteration is one
// pump.
void BM_PumpServicesIdle(benchmark::State& state) {
    Shown s;
    for (auto _ : state)
        s.host.pump_services(s.loop, false);
}
// No unit is set, so times are reported in nanoseconds, which suits an aim below 1 µs.
BENCHMARK(BM_PumpServicesIdle);

// The idle runtime has no request to hand over, so nothing is used up and no reset is needed
// between iterations.
void BM_ApplyRequestsIdle(benchmark::State& state) {
    Shown s;
    for (auto _ : state)
        s.host.apply_requests(s.loop);
}
BENCHMARK(BM_ApplyRequestsIdle);

} // namespace

// A wake sent from another thread until the event loop hands it to the window's driver, on the
// real SDL loop (needs a display: run under xvfb-run). Reports the median and 90th percentile.
// One run per process: the event loop runs once per process.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "quarn/quarn/window/event_loop_entry.hpp"
#include "quarn/quarn/window/factory.hpp"
#include "quarn/quarn/window/native.hpp"

namespace {

using namespace quarn::window;
using Steady = std::chrono::steady_clock;

constexpr int WAKES = 5000;

struct Timing {
    std::atomic<std::int64_t> sent{0};
    std::atomic<int> received{0};
    std::vector<double> micros;
};

// A driver without a window: it measures each wake and ends the loop after the last.
struct WakeHost {
    Timing* timing;
    WakeProxy proxy;
    std::thread sender;
    std::unique_ptr<NativeWindow> window;

    void turn(EventLoop&, const StartCause&) {}
    std::optional<Instant> next_deadline() { return std::nullopt; }
    void resume(EventLoop& loop) {
        // SDL waits on the X connection only while some window is shown; without one it polls
        // every millisecond.
        if (auto* ws = loop.window_system()) {
            WindowAttrs attrs;
            attrs.title = "wake benchmark";
            attrs.width = 200;
            attrs.height = 100;
            if (auto w = ws->create(attrs)) {
                window = std::move(*w);
                window->show();
            }
        }
        sender = std::thread([t = timing, p = proxy] {
            for (int i = 0; i < WAKES; ++i) {
                t->sent.store(Steady::now().time_since_epoch().count(), std::memory_order_release);
                p.send(WakeEvent::to(0, WakeKind::Services));
                // Blocks rather than spins, so on one core the loop's thread gets the CPU at once.
                for (int got = t->received.load(std::memory_order_acquire); got <= i;
                     got = t->received.load(std::memory_order_acquire))
                    t->received.wait(got, std::memory_order_acquire);
            }
        });
    }
    void wake(EventLoop& loop, WakeEvent) {
        auto now = Steady::now().time_since_epoch().count();
        timing->micros.push_back(double(now - timing->sent.load(std::memory_order_acquire)) / 1000.0);
        if (timing->received.fetch_add(1, std::memory_order_acq_rel) + 1 == WAKES)
            loop.exit();
        timing->received.notify_one();
    }
    bool owns(WindowId) { return false; }
    void window_event(EventLoop&, WindowId, const WindowEvent&) {}
    bool step(EventLoop&) { return false; }
    bool closed() { return false; }
    void close_at_exit() {}
    void shutdown() {
        if (sender.joinable())
            sender.join();
    }
    bool keeps_alive() { return true; }
    HostStatus status() { return {}; }
    bool reopen_hook(EventLoop&, bool) { return false; }
    void poll_requests(EventLoop&) {}
    void reopen(EventLoop&) {}
};

struct WakeFactory final : WindowFactory {
    Timing* timing;
    explicit WakeFactory(Timing* t) : timing(t) {}
    std::string label() const override { return "main"; }
    std::vector<std::unique_ptr<WindowFactory>> take_children() override { return {}; }
    RunOptions run_options(RunOptions given) override { return given; }
    AnyHost create_window(RunOptions, CreateContext& cx, EventLoop&) override {
        return AnyHost::of(std::make_unique<WakeHost>(WakeHost{timing, cx.wake, {}, {}}));
    }
};

struct WakeLauncher final : Launcher {
    Timing* timing;
    explicit WakeLauncher(Timing* t) : timing(t) {}
    std::vector<std::unique_ptr<WindowFactory>>
    into_factories(const std::vector<DisplayDescriptor>&) override {
        std::vector<std::unique_ptr<WindowFactory>> out;
        out.push_back(std::make_unique<WakeFactory>(timing));
        return out;
    }
};

void BM_CrossThreadWakeToUserEvent(benchmark::State& state) {
    Timing timing;
    timing.micros.reserve(WAKES);
    for (auto _ : state) {
        auto done = run_configured(std::make_unique<WakeLauncher>(&timing), {}, false);
        if (!done) {
            state.SkipWithError(done.error().message.c_str());
            return;
        }
    }
    auto& m = timing.micros;
    std::sort(m.begin(), m.end());
    state.counters["p50_us"] = m[m.size() / 2];
    state.counters["p90_us"] = m[m.size() * 9 / 10];
    state.counters["wakes"] = double(m.size());
}
BENCHMARK(BM_CrossThreadWakeToUserEvent)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// The window layer's cross-thread paths and frame animation: a post through the shared record
// with its wake, a main-queue post, and sampling a window frame in flight.

#include <benchmark/benchmark.h>

#include <memory>

#include "quarn/quarn/app/shared.hpp"
#include "quarn/quarn/window/frame_anim.hpp"
#include "quarn/quarn/window/main_queue.hpp"
#include "quarn/quarn/window/nudge.hpp"
#include "quarn/quarn/window/wake_proxy.hpp"

namespace {

using namespace quarn;

void noop_nudge() {}

// A post and the services wake it sends through the loop's channel, as from a program thread;
// the UI side's drain is counted too, once every 1,024 posts.
void BM_HandlePostWithWake(benchmark::State& state) {
    window::set_loop_nudge(&noop_nudge);
    auto channel = std::make_shared<window::WakeChannel>();
    window::WakeProxy proxy(channel);
    app::Handle h;
    h->set_waker(std::make_shared<const std::function<void()>>(
        [proxy] { proxy.send(window::WakeEvent::to(0, window::WakeKind::Services)); }));
    std::uint64_t n = 0, ran = 0;
    for (auto _ : state) {
        h.post([&ran] { ++ran; });
        if (++n % 1024 == 0) {
            window::rearm_loop_nudge();
            benchmark::DoNotOptimize(channel->drain());
            app::PostContext cx;
            for (auto& p : h->take_posts())
                p(cx);
        }
    }
    benchmark::DoNotOptimize(ran);
    window::set_loop_nudge(nullptr);
}
BENCHMARK(BM_HandlePostWithWake);

void BM_OnMainPost(benchmark::State& state) {
    window::set_loop_nudge(&noop_nudge);
    std::uint64_t n = 0, ran = 0;
    for (auto _ : state) {
        window::on_main([&ran] { ++ran; });
        if (++n % 1024 == 0) {
            window::rearm_loop_nudge();
            window::run_main_queue();
        }
    }
    window::run_main_queue();
    benchmark::DoNotOptimize(ran);
    window::set_loop_nudge(nullptr);
}
BENCHMARK(BM_OnMainPost);

void BM_FrameAnimSample(benchmark::State& state) {
    window::FrameAnim a =
        window::FrameAnim::retarget(nullptr, {window::FrameSpring::Kind::Spring, 0.35f, 0.1f},
                                    {100, 100, 800, 600}, {420, 260, 1040, 680}, 0.0);
    double t = 0.01;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.sample(t));
        t += 1e-7;
    }
}
BENCHMARK(BM_FrameAnimSample);

} // namespace

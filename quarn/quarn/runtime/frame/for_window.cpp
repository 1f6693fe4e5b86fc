#include "quarn/quarn/runtime/frame/for_window.hpp"

#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/runtime/frame/live.hpp"

namespace quarn::runtime {

void reset_wake(RuntimeCore& rt, waker::Waker waker, bool visible) {
    // A source notified later must not wake through the old wake, which may belong to a
    // window loop that is gone.
    for (const auto& sub : rt.live.subscriptions)
        sub->active.store(false, std::memory_order_release);
    rt.live.subscriptions.clear();
    rt.live.wake = live::Wake::make(std::move(waker));
    live::Wake::visible(*rt.live.wake, visible);
    finish::subscribe_live_sources(rt);
}

} // namespace quarn::runtime

/*
 * Carries events from sending threads to the loop: send queues under the mutex and then signals,
 * and drain takes the whole batch. The shared nudge calls its wake once and then stays quiet until
 * rearm_loop_nudge, so a burst of sends costs one wake.
 */
#include "quarn/quarn/window/wake_proxy.hpp"

#include <atomic>

#include "quarn/quarn/window/nudge.hpp"

namespace quarn::window {

namespace {

std::atomic<void (*)()> g_wake{nullptr};
std::atomic<bool> g_pending{false};

} // namespace

void set_loop_nudge(void (*wake)()) {
    g_pending.store(false);
    g_wake.store(wake);
}

void nudge_loop() {
    auto wake = g_wake.load(std::memory_order_acquire);
    // The wake is tested first, so a nudge with none set leaves g_pending clear.
    if (!wake || g_pending.exchange(true))
        return;
    wake();
}

void rearm_loop_nudge() { g_pending.store(false); }

WakeChannel::WakeChannel(std::function<void()> signal) : signal_(std::move(signal)) {}

bool WakeChannel::send(WakeEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return false;
        queue_.push_back(std::move(event));
    }
    // Signalled outside the lock: the signal may run arbitrary code.
    if (signal_)
        signal_();
    else
        nudge_loop();
    return true;
}

std::vector<WakeEvent> WakeChannel::drain() {
    std::vector<WakeEvent> out;
    std::lock_guard lock(mutex_);
    out.swap(queue_);
    return out;
}

void WakeChannel::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Events queued but not yet drained are dropped.
    queue_.clear();
}

} // namespace quarn::window

#include "quarn/quarn/window/vsync.hpp"

#include <chrono>

#include <pthread.h>

namespace quarn::window {

Vsync::Vsync(std::uint64_t period_ns, std::function<void()> wake)
    : period_ns_(period_ns ? period_ns : DEFAULT_PERIOD_NS), wake_(std::move(wake)),
      thread_([this] { run(); }) {}

Vsync::~Vsync() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stop_cv_.notify_all();
    thread_.join();
}

void Vsync::run() {
    pthread_setname_np(pthread_self(), "quarn-vsync");
    using namespace std::chrono;
    const auto period = nanoseconds(period_ns_);
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // The next k·P of the steady clock: every window's link ticks on the same grid.
        auto now = steady_clock::now().time_since_epoch();
        auto next = steady_clock::time_point((now / period + 1) * period);
        if (stop_cv_.wait_until(lock, next, [this] { return stop_; }))
            break;
        auto at = std::uint64_t(duration_cast<nanoseconds>(next.time_since_epoch()).count());
        ticks_.fetch_add(1, std::memory_order_acq_rel);
        if (slot_.exchange(at ? at : 1, std::memory_order_acq_rel) == 0 && wake_) {
            lock.unlock(); // no wake runs under a lock
            wake_();
            lock.lock();
        }
    }
}

} // namespace quarn::window

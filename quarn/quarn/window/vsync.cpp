/*
 * Runs a thread that sleeps from one refresh boundary to the next and passes the following
 * boundary to the reader through an atomic slot. run() holds mutex_ except while it waits or calls
 * wake_. start, stop and the destructor change parked_ or stop_ under that mutex and then notify,
 * so a sleeping thread reacts without waiting for its boundary.
 */
#include "quarn/quarn/window/vsync.hpp"

#include <chrono>
#include <system_error>

#include <pthread.h>

namespace quarn::window {

std::variant<std::unique_ptr<display_link::Source>, int> Vsync::open(std::function<void()> wake,
                                                                     CurrentDisplay display) {
    std::uint64_t period = 0;
    if (display) {
        auto mode = display();
        if (mode)
            period = mode->period_ns;
    }
    // std::thread reports a failed start by throwing system_error, whose code becomes the int
    // result.
    try {
        return std::unique_ptr<display_link::Source>(
            std::make_unique<Vsync>(period, std::move(wake), display));
    } catch (const std::system_error& e) {
        return e.code().value();
    }
}

// A zero period is replaced here and ignored in bind, so run() never divides by zero. thread_ is
// declared last, so the other members exist before run() uses them.
Vsync::Vsync(std::uint64_t period_ns, std::function<void()> wake, CurrentDisplay display)
    : period_ns_(period_ns ? period_ns : DEFAULT_PERIOD_NS), wake_(std::move(wake)),
      display_(std::move(display)), thread_([this] { run(); }) {}

Vsync::~Vsync() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

bool Vsync::start(int*) {
    {
        std::lock_guard lock(mutex_);
        parked_ = false;
    }
    cv_.notify_all();
    return true;
}

void Vsync::stop() {
    {
        std::lock_guard lock(mutex_);
        parked_ = true;
    }
    cv_.notify_all();
    // run() fills the slot only under the mutex and while unparked, so clearing it after parking
    // leaves no old blank behind.
    slot_.store(0, std::memory_order_release);
}

std::optional<std::uint32_t> Vsync::current_display() {
    if (!display_)
        return 0;
    auto mode = display_();
    if (!mode)
        return std::nullopt;
    return mode->display;
}

void Vsync::bind(std::uint32_t) {
    if (!display_)
        return;
    if (auto mode = display_(); mode && mode->period_ns)
        period_ns_.store(mode->period_ns, std::memory_order_relaxed);
}

void Vsync::run() {
    pthread_setname_np(pthread_self(), "quarn-vsync");
    using namespace std::chrono;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (parked_) {
            cv_.wait(lock, [this] { return stop_ || !parked_; });
            continue;
        }
        // The next k·P of the steady clock: every window's link ticks on the same grid.
        const auto period = nanoseconds(period_ns_.load(std::memory_order_relaxed));
        auto now = steady_clock::now().time_since_epoch();
        // With a period of 16,666,666 ns and now at 100,000,000, the quotient is 6, next is
        // 116,666,662 and the stored blank is 133,333,328.
        auto next = steady_clock::time_point((now / period + 1) * period);
        // True means a stop or park cut the sleep short, so no tick is counted.
        if (cv_.wait_until(lock, next, [this] { return stop_ || parked_; }))
            continue;
        auto coming = std::uint64_t(duration_cast<nanoseconds>((next + period).time_since_epoch()).count());
        ticks_.fetch_add(1, std::memory_order_acq_rel);
        if (slot_.exchange(coming, std::memory_order_acq_rel) == 0 && wake_) {
            lock.unlock(); // no wake runs under a lock
            wake_();
            lock.lock();
        }
    }
}

} // namespace quarn::window

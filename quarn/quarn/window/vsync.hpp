#pragma once
// The display link of a window: a thread "quarn-vsync" that sleeps to each next multiple of
// the display's refresh period, stores that instant in a slot shared with the UI thread and
// wakes the loop only when the slot was empty, so at most one wake per unread vertical blank.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quarn::window {

class Vsync {
  public:
    static constexpr std::uint64_t DEFAULT_PERIOD_NS = 16'666'666; // 60 Hz when the display doesn't say

    // `wake` runs on the vsync thread and must be callable from any thread.
    Vsync(std::uint64_t period_ns, std::function<void()> wake);
    ~Vsync();
    Vsync(const Vsync&) = delete;
    Vsync& operator=(const Vsync&) = delete;

    // The vertical blank stored since the last call, in steady-clock nanoseconds; 0 for none.
    std::uint64_t take() { return slot_.exchange(0, std::memory_order_acq_rel); }
    std::uint64_t period_ns() const { return period_ns_; }
    // Vertical blanks seen so far (for tests and statistics).
    std::uint64_t ticks() const { return ticks_.load(std::memory_order_acquire); }

  private:
    void run();

    std::uint64_t period_ns_;
    std::function<void()> wake_;
    std::atomic<std::uint64_t> slot_{0};
    std::atomic<std::uint64_t> ticks_{0};
    std::mutex mutex_;
    std::condition_variable stop_cv_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace quarn::window

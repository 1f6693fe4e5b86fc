#pragma once
// The display link's source on X11: a thread "quarn-vsync" that sleeps to each next multiple of
// the display's refresh period, stores the coming vertical blank (the boundary after the one
// just reached, so a frame drawn now can aim at it) in a slot shared with the UI thread, and
// wakes the loop only when the slot was empty: at most one wake per unread vertical blank.
// It starts parked; `start` and `stop` unpark and park it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "quarn/quarn/display_link/display_link.hpp"

namespace quarn::window {

class Vsync final : public display_link::Source {
  public:
    static constexpr std::uint64_t DEFAULT_PERIOD_NS = 16'666'666; // 60 Hz when the display doesn't say

    // `wake` runs on the vsync thread and must be callable from any thread. `display` says
    // which display the window is on now and its refresh period (0: unknown).
    struct DisplayMode {
        std::uint32_t display = 0;
        std::uint64_t period_ns = 0;
    };
    using CurrentDisplay = std::function<std::optional<DisplayMode>()>;

    // The thread is started parked; a thread that can't start gives its error number.
    static std::variant<std::unique_ptr<display_link::Source>, int> open(std::function<void()> wake,
                                                                         CurrentDisplay display = {});
    Vsync(std::uint64_t period_ns, std::function<void()> wake, CurrentDisplay display = {});
    ~Vsync() override;
    Vsync(const Vsync&) = delete;
    Vsync& operator=(const Vsync&) = delete;

    bool start(int* error) override;
    void stop() override;
    // The vertical blank stored since the last call, in steady-clock nanoseconds; 0 for none.
    std::uint64_t take() override { return slot_.exchange(0, std::memory_order_acq_rel); }
    std::uint64_t period_ns() const override { return period_ns_.load(std::memory_order_relaxed); }
    std::optional<std::uint32_t> current_display() override;
    void bind(std::uint32_t display) override;
    // Vertical blanks seen so far (for tests and statistics).
    std::uint64_t ticks() const { return ticks_.load(std::memory_order_acquire); }

  private:
    void run();

    std::atomic<std::uint64_t> period_ns_;
    std::function<void()> wake_;
    CurrentDisplay display_;
    std::atomic<std::uint64_t> slot_{0};
    std::atomic<std::uint64_t> ticks_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    bool parked_ = true;
    std::thread thread_;
};

} // namespace quarn::window

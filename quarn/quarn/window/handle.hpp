#pragma once
// How program code and other threads reach one window before and after it exists: requests
// made before the window starts wait in order and are sent when start-up binds the handle;
// afterwards each goes to the loop at once. Clones share one record.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/window/wake_proxy.hpp"

namespace quarn::window {

class WindowHandle {
  public:
    // Turns the window's index into the event to send.
    using Producer = std::function<WakeEvent(std::size_t index)>;

    explicit WindowHandle(std::string key);

    const std::string& key() const { return *key_; }

    // Sends what waited, in order (an event the loop refuses is dropped), then keeps the
    // proxy for later requests.
    void bind(WakeProxy proxy, std::size_t index);

    void request(Producer producer);
    // The window pumps its services.
    void request_services();
    void request_visibility(Visibility v);
    void request_move(WindowPosition p);
    void request_placement(Placement p);
    void request_level(std::int8_t level);

    // A headless run has no loop: it takes what waits instead.
    std::vector<WakeEvent> take_headless();
    bool headless_pending() const;

    // The window system's number for the window; 0 while it has none.
    std::uint32_t window_number() const { return inner_->number.load(std::memory_order_acquire); }
    void set_window_number(std::uint64_t number);

  private:
    struct Inner {
        std::atomic<std::uint32_t> number{0};
        mutable std::mutex mutex;
        std::optional<std::pair<WakeProxy, std::size_t>> binding;
        std::vector<Producer> pending;
    };
    std::shared_ptr<const std::string> key_;
    std::shared_ptr<Inner> inner_;
};

// A window number as the handle keeps it: 1 to 2^32 − 1, else none.
std::optional<std::uint32_t> native_window_number(std::uint64_t number);

} // namespace quarn::window

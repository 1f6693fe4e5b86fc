#pragma once
// How any thread reaches the event loop: a locked queue of wake events, drained by the loop
// every turn, with the loop's nudge as the signal.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "quarn/quarn/window/wake_event.hpp"

namespace quarn::window {

class WakeChannel {
  public:
    // `signal` wakes the loop after a send; by default the loop's shared nudge.
    explicit WakeChannel(std::function<void()> signal = {});

    // Queues the event and signals; false, with nothing queued, once the channel is closed.
    bool send(WakeEvent event);
    // Everything sent so far, oldest first.
    std::vector<WakeEvent> drain();
    // The loop has ended: later sends fail.
    void close();

  private:
    std::mutex mutex_;
    std::vector<WakeEvent> queue_;
    bool closed_ = false;
    std::function<void()> signal_;
};

// A cheap clone of the loop's channel.
class WakeProxy {
  public:
    WakeProxy() = default;
    explicit WakeProxy(std::shared_ptr<WakeChannel> channel) : channel_(std::move(channel)) {}
    // False when the loop has ended (or the proxy is empty); the caller drops the event.
    bool send(WakeEvent event) const { return channel_ && channel_->send(std::move(event)); }
    explicit operator bool() const { return channel_ != nullptr; }

  private:
    std::shared_ptr<WakeChannel> channel_;
};

} // namespace quarn::window

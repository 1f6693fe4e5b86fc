#pragma once
// An unbounded channel of empty messages, one per change of the library: web event streams
// hold the receiving end, the core the sending ends. Sending never waits.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kestrin_core::server::changes {

struct Channel {
    std::mutex mutex;
    std::condition_variable ready;
    std::uint64_t pending = 0;
    bool receiver_gone = false;
};

class Sender {
  public:
    explicit Sender(std::shared_ptr<Channel> c) : channel_(std::move(c)) {}
    // False when the receiving end is gone; the message is dropped.
    bool send() {
        {
            std::lock_guard lock(channel_->mutex);
            if (channel_->receiver_gone)
                return false;
            ++channel_->pending;
        }
        channel_->ready.notify_all();
        return true;
    }

  private:
    std::shared_ptr<Channel> channel_;
};

class Receiver {
  public:
    explicit Receiver(std::shared_ptr<Channel> c) : channel_(std::move(c)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
        if (channel_) {
            std::lock_guard lock(channel_->mutex);
            channel_->receiver_gone = true;
        }
    }
    // Waits up to `timeout` for messages; takes and returns how many arrived (0 on timeout).
    std::uint64_t wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(channel_->mutex);
        channel_->ready.wait_for(lock, timeout, [&] { return channel_->pending > 0; });
        auto n = channel_->pending;
        channel_->pending = 0;
        return n;
    }

  private:
    std::shared_ptr<Channel> channel_;
};

inline std::pair<Sender, Receiver> channel() {
    auto c = std::make_shared<Channel>();
    return {Sender(c), Receiver(c)};
}

} // namespace kestrin_core::server::changes

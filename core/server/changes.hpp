#pragma once
// An unbounded channel of empty messages, one per change of the library: web event streams
// hold the receiving end, the core the sending ends. Sending never waits. The receiving end
// can be polled together with a socket, so a stream notices its client leaving while it waits.

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/base.hpp"

namespace kestrin_core::server::changes {

struct Channel {
    std::mutex mutex;
    std::uint64_t pending = 0;
    bool receiver_gone = false;
    Fd ready{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)}; // readable while messages wait
};

class Sender {
  public:
    explicit Sender(std::shared_ptr<Channel> c) : channel_(std::move(c)) {}
    // False when the receiving end is gone; the message is dropped.
    bool send() {
        std::lock_guard lock(channel_->mutex);
        if (channel_->receiver_gone)
            return false;
        if (channel_->pending++ == 0) {
            std::uint64_t one = 1;
            (void)!::write(channel_->ready.get(), &one, sizeof one);
        }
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
    // Readable (for poll) while messages wait.
    int fd() const { return channel_->ready.get(); }
    // Takes and returns how many messages arrived; 0 when none wait.
    std::uint64_t take() {
        std::lock_guard lock(channel_->mutex);
        std::uint64_t counter;
        (void)!::read(channel_->ready.get(), &counter, sizeof counter);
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

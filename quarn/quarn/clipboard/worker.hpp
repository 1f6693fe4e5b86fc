#pragma once
// The clipboard thread's body: the service loop it is given runs until it returns; then the
// thread stays until its spawner says it may go (a message on the hand-off, or the hand-off
// closing), so nothing the spawner still counts on ends with the loop.

#include <condition_variable>
#include <mutex>
#include <utility>

namespace quarn::clipboard::worker {

// A one-way signal from the spawner to the thread: one message, or closed when its sender
// goes. Either lets the thread end.
class Handoff {
  public:
    void send() { settle(); }
    void close() { settle(); }
    // Blocks until a message came or the hand-off closed.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return settled_; });
    }

  private:
    void settle() {
        {
            std::lock_guard lock(mutex_);
            settled_ = true;
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool settled_ = false;
};

template <class Loop>
void run(Loop&& service_loop, Handoff& second) {
    std::forward<Loop>(service_loop)();
    second.wait();
}

} // namespace quarn::clipboard::worker

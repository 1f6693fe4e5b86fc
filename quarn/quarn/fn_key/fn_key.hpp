#pragma once
// The Fn key's states as the window hands them to its runtime, in arrival order. X11
// keyboards don't report the key at all (the keyboard handles it itself), so nothing watches
// for it here: tests and the tooling feed the queue.

#include <deque>
#include <vector>

namespace quarn::fn_key {

class FnKey {
  public:
    // A new state of the key: true pressed, false released.
    void push(bool pressed) { changes_.push_back(pressed); }
    // The states queued since the last take, oldest first; the queue is left empty.
    std::vector<bool> take();

  private:
    std::deque<bool> changes_;
};

} // namespace quarn::fn_key

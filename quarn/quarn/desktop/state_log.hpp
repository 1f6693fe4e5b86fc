#pragma once
// The window-state log of a desktop run: after each frame's steps, one entry for every window
// whose place, visibility or focus changed since it was last logged. The list is shared with
// whoever reads the published run, so it is appended to under its lock.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/desktop/window_stack.hpp"

namespace quarn::desktop {

struct WindowStateEntry {
    std::string key;
    double t = 0;
    float x = 0, y = 0, width = 0, height = 0; // output points
    bool visible = false;
    bool focused = false; // the key window while the application is active
};

struct SharedStateLog {
    std::mutex lock;
    std::vector<WindowStateEntry> entries;
};

class WindowStateLog {
  public:
    explicit WindowStateLog(std::shared_ptr<SharedStateLog> shared) : shared_(std::move(shared)) {}

    // Appends, in list order, the windows whose state differs from their last entry or that
    // have none yet.
    void record(const WindowStack& stack, double t);

  private:
    struct State {
        float x, y, width, height;
        bool visible, focused;
        bool operator==(const State&) const = default;
    };
    std::shared_ptr<SharedStateLog> shared_;
    std::vector<std::optional<State>> last_;
};

} // namespace quarn::desktop

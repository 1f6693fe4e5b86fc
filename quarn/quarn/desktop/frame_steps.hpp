#pragma once
// The CPU half of a desktop frame: the script's events up to the frame's time routed to their
// windows, every window stepped once, windows that still have work stepped again (8 times at
// most), the requests settled in between, and the window-state log brought up to date.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "base/result.hpp"
#include "quarn/quarn/desktop/route.hpp"
#include "quarn/quarn/desktop/state_log.hpp"

namespace quarn::desktop {

// Extra steps a frame gives windows that still have work before the rest waits a frame.
inline constexpr int EXTRA_STEPS = 8;

class FrameSteps {
  public:
    FrameSteps(WindowStack& stack, RouteContext cx, std::span<const tooling::Ev> events, WindowStateLog& log)
        : stack_(stack), cx_(cx), events_(events), log_(log) {}

    // Called with every event after it was routed (the key-cap overlay's feed).
    std::function<void(const tooling::Ev&)> routed;

    // Before the first frame: when the script starts at time 0, the windows settle and take a
    // step of length 0 first, so its first events meet windows already placed.
    void start();
    // Frame k at k × interval. A routing error is the text the run ends with.
    base::Result<void> frame(std::uint64_t k, double interval);

  private:
    WindowStack& stack_;
    RouteContext cx_;
    std::span<const tooling::Ev> events_;
    WindowStateLog& log_;
    std::size_t next_ = 0; // the first event not yet routed
};

} // namespace quarn::desktop

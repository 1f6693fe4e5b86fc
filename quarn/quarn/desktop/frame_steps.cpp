/*
 * Advances the windows frame by frame: events that are due are routed, requests settled, windows
 * stepped, and the state logged last. start() belongs before the first frame(), and k must not go
 * backwards, since next_ only moves forward.
 */
#include "quarn/quarn/desktop/frame_steps.hpp"

#include <variant>

namespace quarn::desktop {

namespace {

// Events up to a hair past the frame's time belong to it, so times written as decimals land
// in the frame they name.
constexpr double SLACK = 1e-9;

void step_all(WindowStack& stack, double dt) {
    for (const auto& w : stack.windows)
        w->step(dt);
}

} // namespace

void FrameSteps::start() {
    // The first event that isn't a mark decides; later ones are never looked at.
    for (const tooling::Ev& e : events_) {
        if (std::holds_alternative<tooling::kind::Mark>(e.kind))
            continue;
        if (e.time <= SLACK) {
            settle(stack_, cx_.desktop, 0);
            step_all(stack_, 0);
            settle(stack_, cx_.desktop, 0);
        }
        return;
    }
}

base::Result<void> FrameSteps::frame(std::uint64_t k, double interval) {
    const double t = double(k) * interval;
    for (; next_ < events_.size() && events_[next_].time <= t + SLACK; ++next_) {
        const tooling::Ev& e = events_[next_];
        TRY(route(stack_, e, t, cx_));
        if (routed)
            routed(e);
    }
    settle(stack_, cx_.desktop, t);
    step_all(stack_, k == 0 ? 0 : interval);
    settle(stack_, cx_.desktop, t);
    // These passes have length 0, so the frame's time isn't counted twice. Settling after each
    // lets the next pass see requests already carried out.
    for (int pass = 0; pass < EXTRA_STEPS; ++pass) {
        bool stepped = false;
        for (const auto& w : stack_.windows)
            if (w->is_visible() && w->needs_step()) {
                w->step(0);
                stepped = true;
            }
        if (!stepped)
            break;
        settle(stack_, cx_.desktop, t);
    }
    log_.record(stack_, t);
    return base::ok();
}

} // namespace quarn::desktop

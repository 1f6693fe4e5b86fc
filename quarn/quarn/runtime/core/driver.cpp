#include "quarn/quarn/runtime/core/driver.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "quarn/quarn/runtime/core/timers.hpp"

namespace quarn::runtime::frame {

std::optional<double> next_deadline(std::span<const double> timers, std::optional<double> scene_wake) {
    if (timers.empty())
        return scene_wake;
    if (!scene_wake || total_before(timers.front(), *scene_wake))
        return timers.front();
    return scene_wake;
}

bool frame_split(Stepped& runtime, double catch_up, double dt) {
    // A NaN or negative step would run the clocks backwards or poison every deadline.
    KESTRIN_ASSERT(std::isfinite(catch_up) && catch_up >= 0, "frame catch-up is not a finite time >= 0");
    KESTRIN_ASSERT(std::isfinite(dt) && dt >= 0, "frame step is not a finite time >= 0");
    const double total = catch_up + dt;
    if (runtime.wall_clock())
        return runtime.step(total, catch_up, dt);
    const std::optional<double> first = runtime.next_deadline();
    const double end = runtime.time() + total;
    if (!first || std::max(*first, runtime.time() + MIN_SUB_STEP) >= end)
        return runtime.step(total, catch_up, dt);

    runtime.hold_input();
    double left = catch_up;
    while (const std::optional<double> deadline = runtime.next_deadline()) {
        const double t = std::max(*deadline, runtime.time() + MIN_SUB_STEP);
        if (t >= end)
            break;
        const double s = t - runtime.time();
        const double c = std::min(s, left);
        runtime.step(s, c, s - c);
        left -= c;
    }
    runtime.release_input();
    // The sum of the sub-steps may round a hair past the end; the last step is then empty,
    // never negative.
    const double s = std::max(end - runtime.time(), 0.0);
    const double c = std::min(s, left);
    return runtime.step(s, c, s - c);
}

} // namespace quarn::runtime::frame

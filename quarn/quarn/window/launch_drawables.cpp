/*
 * Hands out the steady image count once, when forced or a second after the first call.
 */
#include "quarn/quarn/window/launch_drawables.hpp"

namespace quarn::window {

std::optional<std::uint32_t> LaunchDrawables::settle(bool force, std::chrono::steady_clock::time_point now) {
    if (done)
        return std::nullopt;
    if (!start)
        start = now;
    // The cast truncates to whole seconds: 999 ms counts as 0 and waits, 1000 ms settles.
    if (!force && std::chrono::duration_cast<std::chrono::seconds>(now - *start) < LAUNCH_SETTLE)
        return std::nullopt;
    done = true;
    return steady_count;
}

} // namespace quarn::window

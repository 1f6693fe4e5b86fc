#pragma once
// A window starts with more swapchain images (the first frames draw while the program is still
// busy starting) and settles to the steady count a second after its first frame, or as soon
// as it has nothing more to draw.

#include <chrono>
#include <cstdint>
#include <optional>

namespace quarn::window {

inline constexpr auto LAUNCH_SETTLE = std::chrono::seconds(1);

struct LaunchDrawables {
    bool done = false;
    std::uint32_t steady_count = 2;
    std::optional<std::chrono::steady_clock::time_point> start;

    // The steady count once it is time to switch (once per window), else none.
    std::optional<std::uint32_t> settle(bool force, std::chrono::steady_clock::time_point now);
};

} // namespace quarn::window

#pragma once
// The wheel gesture's axis lock: a gesture that starts sideways over a horizontal scroller
// stays with it until the gesture ends.

#include <cstdint>
#include <optional>
#include <string>

namespace quarn::runtime::scroll_x {

inline constexpr std::uint8_t AXIS_VERTICAL = 0;
inline constexpr std::uint8_t AXIS_HORIZONTAL = 1;
inline constexpr std::uint8_t AXIS_UNDECIDED = 2;

struct WheelLock {
    std::optional<std::uint64_t> target;
    std::optional<std::string> target_key;
    std::uint64_t gesture = 0;
    std::uint8_t axis = AXIS_UNDECIDED;

    // A new gesture identity forgets the lock.
    void sync_gesture(std::uint64_t identity) {
        if (identity == gesture)
            return;
        gesture = identity;
        axis = AXIS_UNDECIDED;
        target.reset();
        target_key.reset();
    }
};

} // namespace quarn::runtime::scroll_x

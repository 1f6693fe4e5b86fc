#pragma once
// The wheel gesture and its lock: which gesture wheel events belong to, the axis it scrolls,
// the horizontal container it holds and the element whose wheel handler took it.

#include <cstdint>
#include <optional>
#include <string>

namespace quarn::runtime::scroll {

inline constexpr std::uint8_t AXIS_VERTICAL = 0;
inline constexpr std::uint8_t AXIS_HORIZONTAL = 1;
inline constexpr std::uint8_t AXIS_UNDECIDED = 2;

struct WheelLock {
    bool locked_x = false; // the gesture scrolls one horizontal container, `locked_id`
    std::uint64_t locked_id = 0;
    bool active = false;            // a wheel gesture runs
    double last_time = 0;           // the last event with a delta
    std::optional<double> ended_at; // the trackpad's fingers lifted
    std::optional<std::string> key; // the element whose wheel handler took the gesture
    std::uint64_t gesture = 0;
    std::uint64_t lock_gesture = 0; // the gesture the lock belongs to
    bool trackpad = false;          // the gesture began with a trackpad's began phase
    bool continued = false;         // it continues the trackpad gesture that just ended
    std::uint8_t axis = AXIS_UNDECIDED;

    // Forgets the lock for a gesture it does not belong to.
    void sync_gesture(std::uint64_t identity) {
        if (identity == lock_gesture)
            return;
        lock_gesture = identity;
        axis = AXIS_UNDECIDED;
        locked_x = false;
        key.reset();
    }
};

} // namespace quarn::runtime::scroll

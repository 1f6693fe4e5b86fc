#pragma once
// The event other threads post to the event loop: its kind says what the addressed window
// does with it.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "quarn/quarn/window/placement.hpp"
#include "quarn/quarn/window/visibility.hpp"

namespace quarn::window {

enum class WakeKind : std::uint32_t {
    Place = 0,
    PlaceAgain = 1,
    Draw = 2,
    Services = 3,
    LiveData = 4,
    Visibility = 5,
    Focus = 6,
    Move = 7,
    Level = 8,
    PlaceLater = 9,
    Appearance = 10,
    Reopen = 11, // every window
};

struct WindowPosition {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

struct WakeEvent {
    WakeKind kind = WakeKind::Services;
    std::size_t index = 0; // the window's index in the handler's list
    std::variant<std::monostate, Placement, Visibility, WindowPosition, std::uint8_t> payload;

    static WakeEvent to(std::size_t index, WakeKind kind) { return WakeEvent{kind, index, {}}; }
    static WakeEvent reopen() { return WakeEvent{WakeKind::Reopen, 0, {}}; }
    bool for_all() const { return kind == WakeKind::Reopen; }
};

} // namespace quarn::window

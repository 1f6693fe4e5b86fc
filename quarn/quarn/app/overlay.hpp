#pragma once
// How the application window is made: ordinary, overlay panel or launcher-style, with its
// level, collection behaviour, corners, shadow and capture exclusion.

#include <cstdint>
#include <optional>

namespace quarn::app {

struct OverlaySettings {
    std::optional<std::int64_t> level;
    std::optional<std::uint64_t> collection_behavior;
    std::optional<float> corner_radius; // points
    bool panel = false;
    bool launcher = false; // created hidden, revealed once its first frame is ready
    bool circular_corners = false;
    std::optional<bool> shadow;
    std::optional<bool> exclude_from_capture;
};

} // namespace quarn::app

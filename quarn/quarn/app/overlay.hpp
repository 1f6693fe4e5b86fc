#pragma once
// How the application window is made: ordinary, overlay panel or launcher-style, with its
// level, collection behaviour, corners, shadow and capture exclusion.

#include <cstdint>
#include <optional>

#include "quarn/quarn/window/options.hpp"
#include "quarn/quarn/window/panel_input.hpp"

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
    // Which clicks a panel takes: all, none, or those on what its content would take a press
    // on (the pickable areas of its last frame); the others reach the windows beneath. Legacy:
    // all, or none when the window options make the window click-through.
    window::panel::InputMode input_mode = window::panel::InputMode::Legacy;
};

// The window's outline comes from the overlay settings when they give a corner radius; the
// window options' own stand otherwise.
inline window::WindowOptions with_overlay_shape(window::WindowOptions options,
                                                const OverlaySettings& overlay) {
    if (overlay.corner_radius) {
        options.corner_radius = overlay.corner_radius;
        options.circular_corners = overlay.circular_corners;
    }
    return options;
}

} // namespace quarn::app

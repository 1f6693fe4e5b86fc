#pragma once
// The window-level part of a tree dump: what a window shows beside its elements.

#include <optional>
#include <string>

namespace quarn::tooling {

struct WindowState {
    std::optional<std::string> title;
    std::optional<std::string> tooltip;
    std::optional<std::string> file_dialog; // the pending dialog as JSON
    std::optional<std::string> popup_menu;  // the open pop-up menu as JSON
    bool animating = false;
    bool dark = false;
    bool reduced_motion = false;
    double time_scale = 1;
    // The last placement line's object, once the window was placed.
    std::optional<std::string> placed;
};

// One JSON object, keys sorted: "animating", "appearance" ("dark" or "light"), "file_dialog",
// "placed" (only once placed), "popup_menu", "reduced_motion", "time_scale", "title",
// "tooltip"; absent texts and objects are null.
std::string window_state_json(const WindowState& state);

} // namespace quarn::tooling

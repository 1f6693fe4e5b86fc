#pragma once
// The options of one window launch.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quarn::window {

struct WindowOptions {
    std::optional<std::pair<std::int32_t, std::int32_t>> position; // outer, device pixels
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;   // inner, device pixels
    std::optional<std::pair<float, float>> min_size;               // inner, points
    std::optional<std::pair<float, float>> max_size;               // inner, points
    bool transparent = false;
    bool undecorated = false;
    bool click_through = false;
    std::int8_t level = 0; // -1 below normal windows, 0 normal, 1 above
    bool active = true;
    bool resizable = true;
    std::optional<float> corner_radius; // points: a transparent undecorated window's outline
    bool circular_corners = false;
};

// What the window layer and its hosts read of a run's configuration. The tooling turns its
// parsed arguments into one (tooling::args::Args::run_options), so nothing here knows them.
struct RunOptions {
    std::optional<std::string> window;           // the window to focus; --scene and --size reach it
    std::optional<std::string> scene;            // the scene to start the state in
    std::optional<std::pair<float, float>> size; // the window's size in points
    friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

// The minimum inner size of a window whose options and application give none; a window fitted
// to its content keeps the width and lets the content decide the height.
inline constexpr float DEFAULT_MIN_WIDTH = 420;
inline constexpr float DEFAULT_MIN_HEIGHT = 400;

// The minimum inner size in points: the options' own, else the application's, else 420 × 400;
// never above a given maximum.
std::pair<float, float> min_inner_size(const WindowOptions& options,
                                       std::optional<std::pair<float, float>> app_min);

} // namespace quarn::window

#pragma once
// Counts the presses of a click series: the same element, within the double-click interval
// and within a few points of the last press.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::runtime::press_clicks {

// How far, in points, a press may land from the last one and still continue the series.
inline constexpr float SERIES_REACH = 4.0f;

struct PressClicks {
    std::optional<std::string> key;
    double time = 0;
    float x = 0, y = 0;
    std::uint32_t count = 0;

    // The click count of this press (2 selects by word, 3 by line); stores the press.
    std::uint32_t press(std::string_view path, double at, float px, float py, double interval);
    void clear() { key.reset(); }
};

} // namespace quarn::runtime::press_clicks

/*
 * Extends or restarts a click series; each press is compared with the one before, not the first,
 * so a long series may drift across the element.
 */
#include "quarn/quarn/runtime/input/press_clicks.hpp"

#include <cmath>

namespace quarn::runtime::press_clicks {

std::uint32_t PressClicks::press(std::string_view path, double at, float px, float py, double interval) {
    bool continues = key && *key == path && at - time <= interval && std::fabs(px - x) <= SERIES_REACH &&
                     std::fabs(py - y) <= SERIES_REACH;
    count = continues ? count + 1 : 1;
    key = std::string(path);
    time = at;
    x = px;
    y = py;
    return count;
}

} // namespace quarn::runtime::press_clicks

/*
 * Takes the first minimum size given by the options, the application or the defaults, then caps
 * it.
 */
#include "quarn/quarn/window/options.hpp"

#include <algorithm>

namespace quarn::window {

std::pair<float, float> min_inner_size(const WindowOptions& o,
                                       std::optional<std::pair<float, float>> app_min) {
    auto m = o.min_size ? *o.min_size
             : app_min  ? *app_min
                        : std::pair<float, float>{DEFAULT_MIN_WIDTH, DEFAULT_MIN_HEIGHT};
    // Width and height are capped separately: 420 × 400 under a maximum of 300 × 600 gives 300 ×
    // 400.
    if (o.max_size) {
        m.first = std::min(m.first, o.max_size->first);
        m.second = std::min(m.second, o.max_size->second);
    }
    return m;
}

} // namespace quarn::window

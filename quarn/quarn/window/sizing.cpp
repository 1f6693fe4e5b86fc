/*
 * Works out sizes and frames by float arithmetic on the arguments, keeping no state between calls.
 * Where bounds conflict, the order of the min and max steps decides: for sizes the maximum wins,
 * for frames the top-left limit wins.
 */
#include "quarn/quarn/window/sizing.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::window {

SizePt clamp_content_size(SizePt requested, const WindowOptions& options, std::optional<SizePt> app_min) {
    const SizePt lower = min_inner_size(options, app_min);
    SizePt out{std::max(requested.first, lower.first), std::max(requested.second, lower.second)};
    if (options.max_size) {
        out.first = std::min(out.first, options.max_size->first);
        out.second = std::min(out.second, options.max_size->second);
    }
    return out;
}

Rect request_frame(Rect frame, Rect visible, std::optional<SizePt> outer, bool centre) {
    Rect out = frame;
    if (outer) {
        out.width = outer->first;
        out.height = outer->second;
    }
    float low_x, low_y, high_x, high_y;
    if (centre) {
        out.x = visible.x + std::floor((visible.width - out.width) * 0.5f);
        // With 1000 visible and a window 600 tall, floor(400 * 0.25) leaves 100 above it. A window
        // taller than the area gets a negative offset, which the clamp below brings back to the
        // visible top.
        out.y = visible.y + std::floor((visible.height - out.height) * 0.25f);
        low_x = visible.x;
        low_y = visible.y;
        high_x = visible.x + visible.width;
        high_y = visible.y + visible.height;
    } else {
        // The limits take in the old frame, so a window already hanging off the screen is not
        // pulled back. With a visible right edge of 1000 and a frame 300 wide at x 900, the limit
        // is 1200, and widening to 400 moves x to 800.
        low_x = std::min(frame.x, visible.x);
        low_y = std::min(frame.y, visible.y);
        high_x = std::max(frame.x + frame.width, visible.x + visible.width);
        high_y = std::max(frame.y + frame.height, visible.y + visible.height);
    }
    // Lowered first, then raised: a frame larger than the area keeps its top-left inside.
    out.x = std::max(std::min(out.x, high_x - out.width), low_x);
    out.y = std::max(std::min(out.y, high_y - out.height), low_y);
    return out;
}

SizePt fit_content(SizePt initial, float measured_height, const WindowOptions& options,
                   std::optional<SizePt> app_min) {
    SizePt lower = options.min_size ? *options.min_size : app_min ? *app_min : SizePt{DEFAULT_MIN_WIDTH, 0};
    std::optional<SizePt> upper;
    if (options.max_size) {
        lower.first = std::min(lower.first, options.max_size->first);
        lower.second = std::min(lower.second, options.max_size->second);
        upper = options.max_size;
    }
    // The initial height plays no part: content 250 tall under a minimum of 300 gives 300.
    SizePt out{std::max(initial.first, lower.first), std::max(measured_height, lower.second)};
    if (upper) {
        out.first = std::min(out.first, upper->first);
        out.second = std::min(out.second, upper->second);
    }
    return out;
}

std::optional<SizePt> headless_size(const WindowOptions& options, std::optional<float> scale) {
    if (!options.size)
        return std::nullopt;
    // With no scale, 1280 × 800 pixels become 640 × 400 points.
    const float s = scale ? *scale : 2.0f;
    return SizePt{float(options.size->first) / s, float(options.size->second) / s};
}

} // namespace quarn::window

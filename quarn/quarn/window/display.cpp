/*
 * Builds one display's descriptor from what the platform read, turning the origin from points into
 * device pixels and copying the size unscaled.
 */
#include "quarn/quarn/window/display.hpp"

#include <cmath>
#include <limits>

#include "base/check.hpp"

namespace quarn::window {

namespace {

std::int32_t round_to_i32(double v) {
    double r = std::round(v); // halves away from zero
    // NaN is the only value unequal to itself. It must leave here: both range tests below are
    // false for it, and converting it to an integer is undefined.
    if (!(r == r))
        return 0;
    if (r <= double(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (r >= double(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(r);
}

} // namespace

DisplayDescriptor describe_display(const DisplayInfo& info, std::optional<std::uint32_t> primary_id) {
    KESTRIN_ASSERT(std::isnormal(info.scale) && info.scale > 0,
                   "assertion failed: validate_scale_factor(scale_factor)");
    DisplayDescriptor d;
    d.name = info.name;
    d.id = info.id;
    d.x = round_to_i32(info.origin_x * info.scale);
    d.y = round_to_i32(info.origin_y * info.scale);
    d.width = info.width;
    d.height = info.height;
    d.scale = info.scale;
    // Without a primary id no display is marked.
    d.primary = primary_id && *primary_id == info.id;
    return d;
}

} // namespace quarn::window

/*
 * Records window size and scale changes in the runtime and works out the colour a frame is cleared
 * to. A change reported by set_viewport raises state_changed, so the next frame lays out again;
 * on_window_resized first settles whether a content-fitted height still holds, then leaves the
 * storing to set_viewport. Both colour answers start from the root node's fill, taken from the
 * motion store while it holds a current value there.
 */
#include "quarn/quarn/runtime/frame/viewport.hpp"

#include <cmath>
#include <optional>

#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/place/targets.hpp"

namespace quarn::runtime {

namespace {

float encode_srgb(float c) {
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

// The root's fill as it shows now: a fill on its way to a new colour clears to where it is.
std::optional<el::Color> root_fill(const RuntimeCore& rt) {
    if (rt.nodes.empty())
        return std::nullopt;
    const Node& root = rt.nodes.front();
    if (const auto now = quarn_motion::store::typed::current_color(rt.scene.store, root.stamp,
                                                                   quarn_motion::scene::key::FILL_COLOR))
        return el::Color{now->r, now->g, now->b, now->a};
    return root.paint.fill;
}

} // namespace

bool set_viewport(RuntimeCore& rt, float width, float height, float scale) {
    const bool same_width = rt.viewport[0] == width;
    const bool same_scale = rt.pixel_scale == scale;
    // The height is stored without raising state_changed, so a height-only resize asks for no
    // layout here; on_window_resized raises the flag itself when the height departs from the
    // fitted one.
    if (rt.options.follow_content && same_width && same_scale) {
        rt.viewport[1] = height;
        return false;
    }
    if (same_width && same_scale && rt.viewport[1] == height)
        return false;
    rt.viewport = {width, height};
    rt.pixel_scale = scale;
    rt.scene.set_pixel_scale(scale);
    // A new size is laid out by the next frame's build: the view may read the size too.
    rt.state_changed = true;
    return true;
}

bool on_window_resized(RuntimeCore& rt, float width, float height, float scale) {
    // This must come before set_viewport, which overwrites the viewport height used as the
    // fallback. With a fitted height of 200, a window of 200.4 stays fitted and one of 201 does
    // not.
    if (rt.options.follow_content && std::abs(height - rt.fitted_height.value_or(rt.viewport[1])) > 0.5f) {
        rt.fitted_height.reset();
        rt.state_changed = true;
        rt.resize_pending = false;
    }
    const bool changed = set_viewport(rt, width, height, scale);
    if (changed)
        rt.resize_pending = false;
    return changed;
}

std::array<float, 4> root_clear_color(const RuntimeCore& rt, bool transparent, bool srgb_target) {
    if (transparent)
        return {0, 0, 0, 0};
    const std::optional<el::Color> fill = root_fill(rt);
    if (!fill)
        return {0, 0, 0, 1};
    std::array<float, 4> c{fill->r, fill->g, fill->b, 1};
    if (!srgb_target)
        for (int i = 0; i < 3; ++i)
            c[i] = encode_srgb(c[i]);
    return c;
}

std::uint8_t root_background_is_dark(const RuntimeCore& rt, bool transparent) {
    const std::optional<el::Color> fill = transparent ? std::nullopt : root_fill(rt);
    if (!fill || fill->a <= 0.5f)
        return 2;
    // The weights add up to 1, so a grey keeps its own value: 0.2 in each channel gives 0.2 and
    // counts as dark, 0.3 as light.
    const float luma = 0.2126f * fill->r + 0.7152f * fill->g + 0.0722f * fill->b;
    return luma < 0.25f ? 1 : 0;
}

} // namespace quarn::runtime

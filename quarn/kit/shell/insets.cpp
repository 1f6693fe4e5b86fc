#include "quarn/kit/shell/insets.hpp"

#include <algorithm>
#include <iterator>

namespace quarn_kit::shell::split {

float toggle_side(std::uint8_t step) {
    constexpr float SIDES[] = {16, 20, 24, 28, 36};
    return SIDES[std::min<std::size_t>(step, std::size(SIDES) - 1)];
}

LeadingInsets leading_insets(const InsetSettings& s, bool has_sidebar, float sidebar_width, float shown) {
    LeadingInsets r;
    const bool lights = s.lights_inset > 0;
    r.title = lights ? s.lights_inset + s.lights_gap : s.bare_inset;
    r.after_lights = lights ? s.lights_inset + s.lights_gap : 0;
    r.toggle = s.show_toggle && has_sidebar;
    const float side = toggle_side(s.toggle_size);
    r.leading = r.toggle ? r.title + side + s.toggle_gap : r.title;

    // The toolbar's padding slides from the hidden sidebar's inset to 12 fully shown.
    const float hidden = s.inset ? std::max(r.leading - s.gutter, 12.0f) : r.leading;
    r.toolbar_padding = hidden + shown * (12 - hidden);

    // A toggle that travels with the sidebar's edge leaves only the window buttons' room once
    // the sidebar is shown; one that stays keeps its own room too.
    float from = r.after_lights, to = r.after_lights;
    if (r.toggle) {
        from = r.leading;
        to = s.toggle_follows_edge ? r.after_lights : r.leading;
    }
    r.clearance = std::max(from + (to - from) * shown - s.pane_padding_left, 0.0f);

    r.toggle_x = s.toggle_follows_edge
                     ? r.title + (sidebar_width - s.pane_padding_right - side - r.title) * shown
                     : r.title;
    return r;
}

} // namespace quarn_kit::shell::split

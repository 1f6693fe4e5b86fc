#pragma once
// Where the window shell's leading content starts: past the window's own title-bar buttons and
// the sidebar toggle while the sidebar is hidden, and at the toolbar's usual 12 points once it
// is shown. Every value slides with the revealed fraction of the sidebar, so the toolbar, the
// sidebar's title bar and the travelling toggle move together.

#include <cstdint>

namespace quarn_kit::shell::split {

// The settings of the shell that place its leading edge. The defaults are the kit's; an
// application's window root usually sets lights_gap 16, bare_inset 18, toggle_gap 4, toggle
// step 3, toggle_follows_edge, pane_padding (12, 8) and its own lights_inset.
struct InsetSettings {
    float lights_gap = 8;         // space after the window buttons
    float bare_inset = 12;        // leading inset when there are no window buttons
    float toggle_gap = 8;         // space after the sidebar toggle
    std::uint8_t toggle_size = 2; // the toggle's button step: 16, 20, 24, 28 or 36 points
    bool toggle_follows_edge = false;
    float pane_padding_left = 0;
    float pane_padding_right = 0;
    float lights_inset = 0; // room the window buttons take (0 under server-side decorations)
    float gutter = 8;
    bool show_toggle = true;
    bool inset = false; // the main pane is an inset card with the toolbar inside it
};

// The side of a standard button at `step` (the last side past the end).
float toggle_side(std::uint8_t step);

struct LeadingInsets {
    float title = 0;           // past the window buttons (or the bare inset)
    float after_lights = 0;    // past the window buttons, 0 without them
    float leading = 0;         // past the toggle too, when it is built
    bool toggle = false;       // the sidebar toggle is built
    float toolbar_padding = 0; // the toolbar's leading padding at this reveal
    float clearance = 0;       // width kept free at the start of the sidebar's title bar
    float toggle_x = 0;        // the toggle's left edge in the shell
};

// For a shell with or without a sidebar `sidebar_width` wide, revealed by `shown` (0 hidden,
// 1 fully shown).
LeadingInsets leading_insets(const InsetSettings& s, bool has_sidebar, float sidebar_width, float shown);

} // namespace quarn_kit::shell::split

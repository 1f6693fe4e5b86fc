/*
 * Lays the text out in points, sizes a canvas around it in pixels, then paints border, background
 * and glyphs in that order, each over the last.
 */
#include "quarn/quarn/popup_menu/tip.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/quarn/popup_menu/canvas.hpp"

namespace quarn::popup_menu {

namespace {

constexpr float PAD_X = 7, PAD_Y = 4;
constexpr Rgb LIGHT_BACKGROUND{246, 246, 246}, LIGHT_BORDER{196, 196, 200}, LIGHT_TEXT{28, 28, 30};
constexpr Rgb DARK_BACKGROUND{43, 43, 46}, DARK_BORDER{78, 78, 84}, DARK_TEXT{236, 236, 238};

} // namespace

TipPicture paint_tip(ts_ns::TextSystem& ts, std::string_view text, bool dark, float scale) {
    const float s = scale > 0 ? scale : 1.0f;
    text::el_text::TextStyle style;
    style.size = TIP_TEXT_SIZE;
    const auto layout = ts.layout_rich(text, {}, style, TIP_MAX_WIDTH, 1.0f);
    TipPicture pic;
    // Rounds up twice so that no part of the text is cut off: 80.3 points at scale 2 become 81 +
    // 14 = 95, then 190 pixels.
    pic.width = std::uint32_t(std::ceil((std::ceil(layout->width()) + 2 * PAD_X) * s));
    pic.height = std::uint32_t(std::ceil((std::ceil(layout->height()) + 2 * PAD_Y) * s));
    Canvas c(pic.width, pic.height);
    c.fill(0, 0, float(pic.width), float(pic.height), dark ? DARK_BORDER : LIGHT_BORDER);
    // Leaves one pixel of the border colour on each side, whatever the scale.
    c.fill(1, 1, float(pic.width) - 1, float(pic.height) - 1, dark ? DARK_BACKGROUND : LIGHT_BACKGROUND);
    c.glyphs(ts, *layout, std::round(PAD_X * s), std::round(PAD_Y * s), s, dark ? DARK_TEXT : LIGHT_TEXT);
    pic.rgba = c.take();
    return pic;
}

} // namespace quarn::popup_menu

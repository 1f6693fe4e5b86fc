#pragma once
// A tool tip's picture painted on the CPU with the text system, for the window the X11 shell
// shows it in: the help text in 12 points, wrapped at 300 points, 7 points in from the sides and
// 4 from the top and bottom, on the light or dark background of the pop-up menus, framed by a
// one-pixel border.

#include <cstdint>
#include <string_view>
#include <vector>

namespace quarn::text::text_system {
class TextSystem;
}

namespace quarn::popup_menu {

inline constexpr float TIP_TEXT_SIZE = 12;
inline constexpr float TIP_MAX_WIDTH = 300; // points: longer texts wrap

struct TipPicture {
    std::uint32_t width = 0; // pixels
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // opaque
};

// `scale`: pixels per point.
TipPicture paint_tip(text::text_system::TextSystem& ts, std::string_view text, bool dark, float scale);

} // namespace quarn::popup_menu

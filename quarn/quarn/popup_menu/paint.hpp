#pragma once
// One level of a pop-up menu painted on the CPU with the text system: rows of 22 points with
// 13-point text, a check column, shortcuts right-aligned in Linux words ("Ctrl+Shift+Z"),
// submenu arrows and separators, light or dark. The X11 shell shows the picture in a window
// of its own; the layout says which row lies under a point.

#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/quarn/popup_menu/popup_menu.hpp"

namespace quarn::text::text_system {
class TextSystem;
}

namespace quarn::popup_menu {

inline constexpr float ROW_HEIGHT = 22;
inline constexpr float SEPARATOR_HEIGHT = 9;
inline constexpr float TEXT_SIZE = 13;
inline constexpr float PADDING = 5;       // above the first row and below the last
inline constexpr float CHECK_COLUMN = 22; // the title starts here

// Where each item of a level sits, in points from the level's top-left corner.
struct LevelLayout {
    float width = 0;
    float height = 0;
    std::vector<float> row_top; // one per item
    std::vector<float> row_height;

    // The item under a point, none between or outside rows (separators count as none).
    std::optional<std::size_t> row_at(float x, float y, const std::vector<PopupMenu::Item>& items) const;
};

struct Picture {
    LevelLayout layout;
    std::uint32_t width = 0; // pixels
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba; // premultiplied-free, opaque
};

LevelLayout lay_out(text::text_system::TextSystem& ts, const std::vector<PopupMenu::Item>& items,
                    float min_width);
// `highlighted`: the row drawn chosen; `scale`: pixels per point.
Picture paint(text::text_system::TextSystem& ts, const std::vector<PopupMenu::Item>& items,
              std::optional<std::size_t> highlighted, bool dark, float scale, float min_width);

} // namespace quarn::popup_menu

// The pop-up menu's picture, light and dark, against reviewed PNGs; and which row a point
// lies on.

#include <gtest/gtest.h>

#include "quarn/quarn/popup_menu/paint.hpp"
#include "quarn/quarn/testing/golden.hpp"
#include "quarn/quarn/text/text_system.hpp"

namespace {

using quarn::popup_menu::PopupMenu;
using Item = PopupMenu::Item;

// Five entries, with the separator at index 2, so wrap is row 3 and the submenu row 4. Both tests
// depend on this order and count.
std::vector<Item> edit_menu() {
    Item undo = Item::make("undo", "Undo");
    undo.shortcut = *quarn::shortcuts::parse::Shortcut::from_str("cmd+z");
    Item redo = Item::make("redo", "Redo");
    redo.shortcut = *quarn::shortcuts::parse::Shortcut::from_str("cmd+shift+z");
    redo.enabled = false;
    Item wrap = Item::make("wrap", "Wrap Lines");
    wrap.checked = true;
    return {undo, redo, Item::separator_item(), wrap,
            Item::submenu_of("Export As", {Item::make("md", "Markdown"), Item::make("txt", "Plain Text")})};
}

struct Paint : ::testing::Test {
    quarn::text::text_system::TextSystem ts{{}, {"Inter", "DejaVu Sans Mono"}};
};

TEST_F(Paint, Goldens) {
    const auto items = edit_menu();
    for (const bool dark : {false, true}) {
        const auto pic = quarn::popup_menu::paint(ts, items, 0, dark, 2.0f, 0);
        // In points: 5 above, four text rows of 22, a separator of 9 and 5 below make 107, so 214
        // pixels at scale 2.
        EXPECT_EQ(pic.height, std::uint32_t((5 + 22 * 4 + 9 + 5) * 2));
        quarn::testing::ImageView view{pic.width, pic.height, quarn::testing::Channels::Rgba, pic.rgba, 0};
        quarn::testing::expect_matches_golden(dark ? "edit_menu_dark" : "edit_menu_light", view,
                                              {GOLDEN_DIR, ACTUAL_DIR, 8, 10});
    }
}

TEST_F(Paint, RowUnderAPoint) {
    const auto items = edit_menu();
    const auto layout = quarn::popup_menu::lay_out(ts, items, 300);
    EXPECT_EQ(layout.width, 300) << "the anchor's width is the least";
    struct Case {
        float y;
        std::optional<std::size_t> row;
    };
    // Undo covers 5 to 27, redo 27 to 49, the separator 49 to 58, wrap 58 to 80 and the submenu 80
    // to 102. So 27.9 is already row 1, 53 hits the separator and gives none, and 101 is still row
    // 4. Disabled redo is found like the others.
    const Case cases[] = {{2, std::nullopt},   {6, 0},
                          {27.9f, 1},          {5 + 44 + 4, std::nullopt},
                          {5 + 44 + 9 + 1, 3}, {5 + 44 + 9 + 22 + 21, 4},
                          {200, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(layout.row_at(10, c.y, items), c.row) << c.y;
    // The height alone would give row 0; the point is left of the menu.
    EXPECT_EQ(layout.row_at(-1, 6, items), std::nullopt);
}

} // namespace

// The pop-up menu model: its checks, its lookup, its JSON and where a request opens.

#include <gtest/gtest.h>

#include "quarn/quarn/popup_menu/popup_menu.hpp"

namespace {

using quarn::popup_menu::PopupMenu;
using quarn::popup_menu::Show;
using Item = PopupMenu::Item;

Item disabled(Item i) {
    i.enabled = false;
    return i;
}

// validate returns the first problem's text, or none for a menu that passes; the ids are compared
// over the whole tree, not per level, so x under One clashes with x under Two.
TEST(PopupMenuModel, Validate) {
    struct Case {
        std::string_view name;
        PopupMenu menu;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"a space is an id", PopupMenu().item(" ", "Space"), std::nullopt},
        {"empty id", PopupMenu().item("a", "A").item("", "Nothing"), "an item has an empty id"},
        {"duplicate", PopupMenu().item("a", "A").item("a", "Again"), "duplicate item id a"},
        {"duplicate across submenus",
         PopupMenu()
             .item(Item::submenu_of("One", {Item::make("x", "X")}))
             .item(Item::submenu_of("Two", {Item::make("y", "Y"), Item::make("x", "X")})),
         "duplicate item id x"},
        {"separators and titles aren't examined",
         PopupMenu().item(Item::separator_item()).item(Item::separator_item()).item("a", "").item("b", ""),
         std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validate(c.menu), c.problem) << c.name;
}

// The id deep occurs twice, which validate would report but find doesn't check. The one inside
// More wins because its submenu comes before the top-level item.
TEST(PopupMenuModel, FindSearchesSubmenusDepthFirst) {
    const PopupMenu menu = PopupMenu()
                               .item(Item::submenu_of("More", {Item::make("deep", "Deep one")}))
                               .item("deep", "Top one")
                               .item("top", "Top");
    // An assertion that ends the test here, since the next line dereferences the result.
    ASSERT_NE(menu.find("deep"), nullptr);
    EXPECT_EQ(menu.find("deep")->title, "Deep one");
    EXPECT_EQ(menu.find("top")->title, "Top");
    EXPECT_EQ(menu.find("More"), nullptr) << "a submenu is no action";
    EXPECT_EQ(menu.find("none"), nullptr);
}

TEST(PopupMenuModel, Json) {
    Item copy = Item::make("copy", "Copy");
    // Written with cmd first, the shortcut comes out as shift+super+c in the JSON below.
    copy.shortcut = *quarn::shortcuts::parse::Shortcut::from_str("cmd+shift+c");
    copy.symbol = "doc.on.doc";
    copy.checked = true;
    const PopupMenu menu = PopupMenu::with_selected(
        {copy, Item::separator_item(), Item::submenu_of("Share", {disabled(Item::make("mail", "Mail"))})},
        "copy");
    // The text is compared exactly, so key order counts: alphabetical within each object. Mail has
    // no shortcut and no symbol, and those keys are left out rather than written empty; a
    // separator carries nothing but its flag.
    EXPECT_EQ(
        menu.to_json(),
        R"({"items":[{"checked":true,"enabled":true,"id":"copy","keyEquivalent":"shift+super+c",)"
        R"("symbol":"doc.on.doc","title":"Copy"},{"separator":true},{"menu":{"items":[{"checked":false,)"
        R"("enabled":false,"id":"mail","title":"Mail"}]},"submenu":"Share"}],"selected":"copy"})");
}

TEST(PopupMenuModel, WhereARequestOpens) {
    const std::vector<Item> items{Item::make("a", "A"), Item::submenu_of("More", {Item::make("b", "B")})};
    struct Case {
        std::string_view name;
        std::optional<std::string> selected;
        bool element;
        // The id of the row to lay over the anchor, or none when the menu simply opens at the
        // point x, y.
        std::optional<std::string> positioning;
        float y;
        float min_width;
    };
    // With the element's top at 20 and its height 30, a menu below it opens at 20 + 30 = 50. A
    // top-level choice keeps y at 20, and so does a point, which has no height to clear and no
    // width to match.
    const Case cases[] = {
        {"a top-level choice sits over the corner", "a", true, "a", 20, 80},
        {"a choice in a submenu: below the element", "b", true, std::nullopt, 50, 80},
        {"no choice: below the element", std::nullopt, true, std::nullopt, 50, 80},
        {"a point: there, no width", std::nullopt, false, std::nullopt, 20, 0},
    };
    for (const Case& c : cases) {
        PopupMenu menu{items, c.selected};
        // The numbers are x, y, width and height; the width 80 comes back as min_width only for an
        // element.
        const Show s = Show::make(menu, c.element, 10, 20, 80, 30);
        EXPECT_EQ(s.positioning, c.positioning) << c.name;
        EXPECT_EQ(s.x, 10) << c.name;
        EXPECT_EQ(s.y, c.y) << c.name;
        EXPECT_EQ(s.min_width, c.min_width) << c.name;
    }
}

} // namespace

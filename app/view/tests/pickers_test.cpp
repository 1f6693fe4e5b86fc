// The pop-up list the pickers draw: its viewport's height by row count, the "No results" row, the
// highlighted row's fill, and disabled rows dimmed, never highlighted and never picking.

#include <gtest/gtest.h>

#include <string>

#include "app/view/builders.hpp"
#include "app/view/pickers.hpp"

namespace pickers_list {

using kestrin_desktop::view::pickers::PopupItem;
using kestrin_desktop::view::pickers::PopupList;
using quarn::el::El;

const El* child_keyed(const El& e, std::string_view key) {
    for (const El& c : e.children_)
        if (c.key_ == key)
            return &c;
    return nullptr;
}

TEST(PopupList, HeightsEmptyRowAndHighlight) {
    const auto kit = kestrin_desktop::view::app_kit(false);
    struct Case {
        std::size_t items;
        float viewport;
        float empty;
    };
    const Case cases[] = {{0, 0, 28}, {1, 28, 0}, {3, 84, 0}, {20, 240, 0}};
    for (const auto& c : cases) {
        PopupList list("tag-menu", "tags");
        for (std::size_t i = 0; i < c.items; ++i)
            list.items.emplace_back("t" + std::to_string(i), "T" + std::to_string(i));
        const El built = kestrin_desktop::view::pickers::build_inline(list, kit);
        const El* viewport = child_keyed(built, "viewport");
        const El* empty = child_keyed(built, "empty");
        ASSERT_NE(viewport, nullptr);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(viewport->style.size.height.value, c.viewport) << c.items;
        EXPECT_EQ(empty->style.size.height.value, c.empty) << c.items;
        EXPECT_EQ(empty->children_.empty(), c.items != 0) << c.items;
    }

    // The highlight fills its row unless the row is disabled; disabled rows are dimmed.
    PopupList list("m", "a");
    list.items.emplace_back("x", "X");
    list.items.emplace_back("y", "Y");
    list.items.back().disabled = true;
    list.on_pick = [](kestrin_desktop::state::App&, const std::string&) {};
    for (std::size_t h : {0u, 1u}) {
        list.highlighted = h;
        const El built = kestrin_desktop::view::pickers::build_inline(list, kit);
        const El& rows = child_keyed(built, "viewport")->children_.front();
        const El& x = rows.children_[0];
        const El& y = rows.children_[1];
        EXPECT_EQ(*x.key_, "m-option-x");
        EXPECT_EQ(x.fill_.a > 0, h == 0) << h;
        EXPECT_EQ(y.fill_.a > 0, false) << h;
        EXPECT_LT(y.opacity_, 1.0f);
        EXPECT_EQ(x.opacity_, 1.0f);
    }
}

} // namespace pickers_list

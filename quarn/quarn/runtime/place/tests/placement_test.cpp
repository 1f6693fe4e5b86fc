// What a measured window does with boxes that must fit beside their target and with texts in
// padded, bordered boxes: a 400 x 600 window, one point to the pixel.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"
#include "quarn/quarn/text/paragraph.hpp"

namespace quarn::runtime::placement_test {
namespace {

using el::El;

struct Window {
    RuntimeCore rt{quarn::testing::fonts::standard_text_system(), 400, 600, 1};
    void build(const std::function<El()>& view) {
        el_tx::Tx tx;
        rt.state_changed = true;
        place::measure(rt, tx, [&](cx::Cx&) { return view(); });
    }
    const Node& at(std::string_view path) const {
        for (const Node& n : rt.nodes)
            if (n.path == path)
                return n;
        ADD_FAILURE() << "no node " << path;
        return rt.nodes.front();
    }
};

// A button from `top` down to 492 (100 points free below it, less the 8-point margin), and a
// 300-point menu meant to open below it and fit the window; `target` names what it hangs on.
El menu_window(float top, const char* target) {
    El menu = el::col()
                  .key("menu")
                  .anchor(target, el::AnchorSide::Below, el::AnchorAlign::Start, 0)
                  .child(el::row().width(50).height(300));
    menu.cold_mut().anchor_->fit_to_window = 1;
    return el::col()
        .child(el::row().key("btn").pin(20, top, std::nullopt, std::nullopt).width(60).height(492 - top))
        .child(el::row().key("bar").height(50))
        .child(std::move(menu));
}

TEST(Placement, AMenuShrinksOnlyWhenNeitherSideOfItsButtonHoldsIt) {
    struct Case {
        const char* name;
        float top; // of the button: the room above it is top − 8
        float height;
        float y;
    } cases[] = {
        {"400 points above: it opens there whole", 408, 300, 108},
        {"150 above: cut to the larger side less half a point, and opened there", 158, 149, 9},
    };
    for (const Case& c : cases) {
        Window w;
        w.build([&] { return menu_window(c.top, "btn"); });
        const Node& menu = w.at("#0/menu");
        EXPECT_EQ(menu.rect.height, c.height) << c.name;
        EXPECT_EQ(menu.rect.y, c.y) << c.name;
    }
}

TEST(Placement, AMenuWhoseTargetIsMissingStaysWhereTheLayoutPutIt) {
    Window w;
    w.build([] { return menu_window(408, "nobody"); });
    const Node& menu = w.at("#0/menu");
    // Out of the flow, an anchored box is laid out at its parent's corner, and stays there.
    EXPECT_EQ(menu.rect.x, 0.0f);
    EXPECT_EQ(menu.rect.y, 0.0f);
    EXPECT_EQ(menu.rect.height, 300.0f) << "nothing to fit beside: not shrunk";
}

TEST(Placement, ATextIsLaidOutInsideItsPaddingAndBorder) {
    Window w;
    w.build([] {
        El t = el::text("words enough to wrap across more than a single line of this box")
                   .key("t")
                   .wrap()
                   .width(200)
                   .padding(10);
        const auto one = layout::Dimension::points(1);
        t.style.border = {one, one, one, one};
        return el::col().child(std::move(t));
    });
    const Node& t = w.at("#0/t");
    ASSERT_TRUE(t.text_cache && t.text_cache->layout);
    const auto& layout = *static_cast<const text::paragraph::Paragraph*>(t.text_cache->layout.get());
    ASSERT_GT(layout.lines().size(), 1u);
    for (const auto& line : layout.lines())
        EXPECT_EQ(line.max_width, 178.0f) << "200 less 10 and 1 on each side";
}

} // namespace
} // namespace quarn::runtime::placement_test

// A stuck header is where it is seen, for everything that asks where an element is: a box
// anchored to it is placed beside its stuck place, and a window rect read answers that place.

#include <gtest/gtest.h>

#include <string>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/hit/layout_read.hpp"
#include "quarn/quarn/runtime/scroll/sticky.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

// Named, so that its helpers stay apart from the other scroll tests built in the same unit.
namespace quarn::runtime::scroll::stuck_place_cases {
namespace {

using el::Dimension;
using el::El;
using testing::Calls;

El block(std::string key, float h) {
    return el::el().key(std::move(key)).width(200).height(h).flex(0, 0, Dimension::points(h));
}

// "pane", 100 points tall 10 points down the window, over three 104-point sections s0..s2:
// a 20-point header sticking at the top (its title "t<k>"), four 20-point rows and 4 points of
// padding. A 30-point popover hangs 6 points below s1's title; s2's header sticks 10 points
// down and is read by its rect.
El sections(const Calls& c) {
    El pane = el::col()
                  .key("pane")
                  .width(200)
                  .height(100)
                  .flex(0, 0, Dimension::points(100))
                  .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
                  .scroll_y(false);
    for (int k = 0; k < 3; ++k) {
        El section = el::col()
                         .key("s" + std::to_string(k))
                         .width(200)
                         .padding(0, 0, 0, 4)
                         .child(el::col()
                                    .key("h")
                                    .width(200)
                                    .height(20)
                                    .flex(0, 0, Dimension::points(20))
                                    .sticky(k == 2 ? 10.0f : 0.0f)
                                    .child(block("t" + std::to_string(k), 20)));
        for (int r = 0; r < 4; ++r)
            section = std::move(section).child(block("r" + std::to_string(r), 20));
        pane = std::move(pane).child(std::move(section));
    }
    return el::col()
        .key("root")
        .width(400)
        .height(300)
        .padding(0, 0, 10, 0)
        .child(std::move(pane))
        .child(el::col()
                   .key("pop")
                   .width(80)
                   .height(30.0f + float(c.version))
                   .anchor("t1", el::AnchorSide::Below, el::AnchorAlign::Start, 6));
}

TEST(StuckPlace, ABoxAnchoredToAStuckHeaderAndARectReadOfItUseWhereItSticks) {
    struct Case {
        double y;
        float s1;      // s1's header top as drawn
        float s2_read; // s2's header top as read
    } cases[] = {
        {0, 10 + 104, 10 + 208},   // nothing sticks
        {124, 10, 10 + 208 - 124}, // s1's header at the pane's top, s2's still below
        {204, 10 - 20, 10 + 10},   // s1's pushed up by its end; s2's held 10 down
    };
    for (const Case& c : cases) {
        std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(sections, 400, 300);
        RuntimeCore& rt = r->core();
        rt.scroll.states.at(rt.nodes[testing::node_at(rt, "root/pane")].stamp).y = c.y;
        // Placement happens in layout: a new build lays the popover out against the offset.
        r->run_handler([](Calls& s, el_tx::Tx&) {
            ++s.version;
            return true;
        });
        testing::frame(*r);
        ASSERT_DOUBLE_EQ(rt.scroll.states.at(rt.nodes[testing::node_at(rt, "root/pane")].stamp).y, c.y);
        const auto& header = rt.paint.screen[testing::node_at(rt, "root/pane/s1/h")];
        ASSERT_NEAR(header[1], c.s1, 1.0 / 64) << c.y;
        // Where the popover is placed (its drawn frame glides there).
        const Node& pop = rt.nodes[testing::node_at(rt, "root/pop")];
        EXPECT_NEAR(pop.rect.y, header[1] + 20 + 6, 1.0 / 64) << "6 below the title as drawn, at " << c.y;

        const std::string key = std::string(layout_read::WINDOW_PREFIX) + "root/pane/s2/h";
        const layout_read::MaybeRect read = layout_read::resolve_read_key(rt, rt.nodes, nullptr, key);
        ASSERT_TRUE(read) << c.y;
        EXPECT_NEAR(read->y, c.s2_read, 1.0 / 64) << c.y;
        EXPECT_NEAR(read->y, rt.paint.screen[testing::node_at(rt, "root/pane/s2/h")][1], 1.0 / 64) << c.y;
        EXPECT_FLOAT_EQ(read->height, 20) << c.y;
    }
}

} // namespace
} // namespace quarn::runtime::scroll::stuck_place_cases

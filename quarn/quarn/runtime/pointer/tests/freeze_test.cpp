// Hover while layout moves under a still pointer: it stays on what it was until the motion
// ends, then follows what lies under the pointer; input from the user lifts the freeze at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/motion/store/typed.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/pointer/hover.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime {
namespace {

using testing::Calls;

constexpr quarn_motion::store::PropKey HOVER_AMOUNT = 73;

el::El sliding_row(const char* key) {
    return el::el()
        .key(key)
        .width(200)
        .height(100)
        .hover_color(el::Color{0, 0, 0, 0.04f})
        .on_click<Calls>([](Calls&, el_tx::Tx&) {})
        .on_hover<Calls>([key](Calls& c, bool in, el_tx::Tx&) {
            c.lines.push_back(std::string(key) + (in ? " in" : " out"));
        });
}

// Rows "a", "b" and "c", 100 points high; from version 1 on "a" is gone and the others slide up.
el::El sliding_view(const Calls& c) {
    el::El root = el::col().key("root").width(400).height(400);
    if (c.version == 0)
        root = std::move(root).child(el::el().key("a").width(200).height(100));
    return std::move(root).child(sliding_row("b")).child(sliding_row("c"));
}

float heading(const RuntimeCore& rt, const char* path) {
    const Node& n = rt.nodes[testing::node_at(rt, path)];
    return quarn_motion::store::typed::target_f32(rt.scene.store, n.stamp, HOVER_AMOUNT).value_or(0.0f);
}

TEST(HoverFreeze, ASlideUnderAStillPointerKeepsHoverUntilItEndsOrTheUserActs) {
    for (const bool secondary_press : {false, true}) {
        auto rt = testing::make_runtime(sliding_view, 400, 400);
        RuntimeCore& core = rt->core();
        pointer::on_pointer_moved(core, true, 50, 150); // on "b"
        rt->frame(1.0 / 60);
        rt->frame(1.0 / 60);
        ASSERT_EQ(rt->state().lines, (std::vector<std::string>{"b in"}));

        // "b" slides from under the pointer and "c" onto it.
        rt->set_state([](Calls& c) { c.version = 1; });
        bool c_under_while_moving = false;
        rt->frame(1.0 / 60);
        for (int f = 0; f < 120 && hover::has_running_motion(core); ++f) {
            const std::size_t c = testing::node_at(core, "root/c");
            if (!hover::node_in_motion(core, c) || !hit::node_contains(core, c, 50, 150)) {
                rt->frame(1.0 / 60);
                continue;
            }
            if (secondary_press && !c_under_while_moving) {
                pointer::on_secondary_down(core, 50, 150);
                pointer::on_secondary_up(core, 50, 150);
            }
            c_under_while_moving = true;
            if (secondary_press) {
                rt->frame(1.0 / 60);
                continue;
            }
            EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"b in"})) << "frame " << f;
            EXPECT_EQ(heading(core, "root/b"), 1.0f) << "frame " << f;
            EXPECT_EQ(heading(core, "root/c"), 0.0f) << "frame " << f;
            EXPECT_EQ(core.hover.key, "root/b") << "frame " << f;
            rt->frame(1.0 / 60);
        }
        ASSERT_TRUE(c_under_while_moving) << "the slide never brought c under the pointer";
        ASSERT_FALSE(hover::has_running_motion(core));
        if (secondary_press) {
            // Hover followed the pointer while the rows still moved.
            EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"b in", "b out", "c in"}));
        }

        // Settled: hover is on what lies under the pointer.
        rt->frame(1.0 / 60);
        rt->frame(0.5);
        EXPECT_EQ(rt->state().lines, (std::vector<std::string>{"b in", "b out", "c in"})) << secondary_press;
        EXPECT_EQ(heading(core, "root/b"), 0.0f) << secondary_press;
        EXPECT_EQ(heading(core, "root/c"), 1.0f) << secondary_press;
        EXPECT_EQ(core.hover.key, "root/c") << secondary_press;
        EXPECT_FALSE(core.hover.frozen) << secondary_press;
    }
}

} // namespace
} // namespace quarn::runtime

#include "quarn/quarn/runtime/scroll/step.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/scroll/virtual_window.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

// Named, so that its helpers stay apart from the other scroll tests built in the same unit.
namespace quarn::runtime::scroll::step_cases {
namespace {

using el::Dimension;
using el::El;
using layout::Overflow;
using testing::Calls;

// A 100-point-tall vertical scroller keyed "list", 200 wide.
El list(bool sticks) {
    return el::col()
        .key("list")
        .width(200)
        .height(100)
        .flex(0, 0, Dimension::points(100))
        .overflow(Overflow::Clip, Overflow::Scroll)
        .scroll_y(sticks);
}

// A 100-point-tall list over content 1,000 points tall plus 100 a version (sticking to its
// bottom from version 10 on), and a horizontal-only strip over tall content.
El view(const Calls& c) {
    const float tall = 1000.0f + 100.0f * float(c.version % 10);
    return el::col()
        .key("root")
        .width(400)
        .height(300)
        .child(
            list(c.version >= 10)
                .child(el::el().key("content").width(200).height(tall).flex(0, 0, Dimension::points(tall))))
        .child(el::row()
                   .key("strip")
                   .width(200)
                   .height(50)
                   .flex(0, 0, Dimension::points(50))
                   .overflow(Overflow::Scroll, Overflow::Clip)
                   .scroll_x()
                   .child(el::el().key("wide").width(1000).height(400).flex(0, 0, Dimension::points(1000))));
}

struct Fixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(view);
    RuntimeCore& rt = r->core();
    scroll::ScrollState& state(const char* path) {
        return rt.scroll.states.at(rt.nodes[testing::node_at(rt, path)].stamp);
    }
};

// The distance a velocity decaying at 2.002 a second covers in `t`, summed in small steps.
double coasted(double v0, double t) {
    const int n = 100000;
    const double h = t / n;
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += v0 * std::exp(-2.002 * (i + 0.5) * h) * h;
    return sum;
}

TEST(StepScroll, MomentumDecaysAndStopsAtTheEdges) {
    struct Case {
        double from;
        float velocity;
        double to;
        float left;
    } cases[] = {
        {100, 1000, 100 + coasted(1000, 1.0 / 60), float(1000 * std::exp(-2.002 / 60))},
        {890, 1000, 900, 0}, // carried to the end: stopped there
        {5, -1000, 0, 0},    // and to the top
        {100, 0.5f, 100, 0}, // too slow to move
    };
    for (const Case& c : cases) {
        Fixture f;
        auto& s = f.state("root/list");
        s.y = c.from;
        s.momentum_y = c.velocity;
        const bool moving = step_scroll(f.rt, 1.0f / 60);
        EXPECT_NEAR(s.y, c.to, 1e-3) << c.from << " at " << c.velocity;
        EXPECT_NEAR(s.momentum_y, c.left, 1e-2) << c.from << " at " << c.velocity;
        EXPECT_EQ(moving, std::fabs(c.velocity) > 1) << c.from;
    }
    EXPECT_NEAR(coasted(1000, 1.0 / 60), 16.39, 0.005);
}

TEST(StepScroll, AGlideAimedPastTheRangeStopsAtItsEnd) {
    Fixture f;
    auto& s = f.state("root/list");
    s.glide_y_active = true;
    s.target_set = true;
    s.target = 5000;
    int frames = 0;
    while (step_scroll(f.rt, 1.0f / 60) && frames < 600)
        ++frames;
    EXPECT_LT(frames, 120);
    EXPECT_DOUBLE_EQ(s.y, 900.0);
    EXPECT_FALSE(s.glide_y_active);
    EXPECT_FALSE(s.target_set);
}

TEST(StepScroll, APinnedListFollowsAppendedContentInTheSameStep) {
    Fixture f;
    f.r->set_state([](Calls& c) { c.version = 10; });
    testing::frame(*f.r);
    auto& s = f.state("root/list");
    s.y = 900;
    step_scroll(f.rt, 0);
    ASSERT_TRUE(s.pinned);
    f.r->set_state([](Calls& c) { c.version = 13; }); // 300 points more
    testing::frame(*f.r);
    EXPECT_DOUBLE_EQ(s.max_y, 1200.0);
    EXPECT_DOUBLE_EQ(s.y, 1200.0);
}

TEST(StepScroll, AHorizontalOnlyContainerHasNoVerticalRange) {
    Fixture f;
    auto& s = f.state("root/strip");
    EXPECT_DOUBLE_EQ(s.max_x, 800.0);
    EXPECT_DOUBLE_EQ(s.max_y, 0.0);
    s.momentum_x = 1000;
    EXPECT_TRUE(step_scroll(f.rt, 1.0f / 60));
    EXPECT_NEAR(s.x, coasted(1000, 1.0 / 60), 1e-3);
}

// What starts leaving between two steps of one node list counts at the second: a leaving
// container keeps its offsets, and content that leaves no longer holds the range open.
TEST(StepScroll, NodesThatStartLeavingBetweenStepsAreSeen) {
    struct Case {
        const char* leaving;
        double y, max_y;
        float momentum;
    } cases[] = {
        {nullptr, 100 + coasted(1000, 1.0 / 60), 900, float(1000 * std::exp(-2.002 / 60))},
        {"root/list", 100, 900, 1000},  // not stepped: as it was
        {"root/list/content", 0, 0, 0}, // no live child: no range
        {"root", 100, 900, 1000},       // inside a leaving ancestor
    };
    for (const Case& c : cases) {
        Fixture f;
        auto& s = f.state("root/list");
        s.y = 100;
        step_scroll(f.rt, 0); // the step has seen this node list
        if (c.leaving)
            f.rt.scene.remove(f.rt.nodes[testing::node_at(f.rt, c.leaving)].stamp);
        s.momentum_y = 1000;
        step_scroll(f.rt, 1.0f / 60);
        const char* name = c.leaving ? c.leaving : "nothing";
        EXPECT_NEAR(s.y, c.y, 1e-3) << name;
        EXPECT_DOUBLE_EQ(s.max_y, c.max_y) << name;
        EXPECT_NEAR(s.momentum_y, c.momentum, 1e-2) << name;
    }
}

// A child laid out at NaN (a NaN size upstream) gives its scroller no range rather than a NaN
// one, so neither the offset nor a sticking list's drawn bottom turns NaN.
TEST(StepScroll, AChildAtNaNOpensNoRange) {
    for (const int version : {0, 10}) {
        Fixture f;
        f.r->set_state([&](Calls& c) { c.version = version; });
        testing::frame(*f.r);
        auto& s = f.state("root/list");
        s.y = 50;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        f.rt.nodes[testing::node_at(f.rt, "root/list/content")].rect = {0, nan, 200, nan};
        s.momentum_y = 1000;
        step_scroll(f.rt, 1.0f / 60);
        EXPECT_TRUE(std::isfinite(s.max_y)) << "version " << version;
        EXPECT_TRUE(std::isfinite(s.y)) << "version " << version;
        const std::size_t list = testing::node_at(f.rt, "root/list");
        EXPECT_TRUE(std::isfinite(drawn_offset(f.rt, list, f.rt.nodes[list].rect.bottom())))
            << "version " << version;
    }
}

// A list sticking to its bottom, 100 points tall, over "content" (50 points) and a 200-point
// "tail" below it that version 1 takes away. While the tail plays its exit it counts neither for
// the range nor as content the list is drawn at the bottom of: what is left fits the view, and
// there is no bottom to follow.
TEST(StepScroll, ALeavingLastChildNoLongerHoldsTheBottom) {
    const auto view = [](const Calls& c) {
        El l =
            list(true).child(el::el().key("content").width(200).height(50).flex(0, 0, Dimension::points(50)));
        if (c.version == 0)
            l = std::move(l).child(
                el::el().key("tail").width(200).height(200).flex(0, 0, Dimension::points(200)));
        return el::col().key("root").width(400).height(300).child(std::move(l));
    };
    auto r = testing::make_runtime(view);
    RuntimeCore& rt = r->core();
    const auto box = [&] { return testing::node_at(rt, "root/list"); };
    auto& s = rt.scroll.states.at(rt.nodes[box()].stamp);
    s.y = 150;
    step_scroll(rt, 0);
    ASSERT_TRUE(s.pinned);
    ASSERT_TRUE(s.drawn_at_bottom);
    const float bottom = rt.nodes[box()].rect.bottom();
    EXPECT_DOUBLE_EQ(bottom_offset(rt, box(), bottom).value_or(-1), 150) << "the tail's end";

    r->set_state([](Calls& c) { c.version = 1; });
    testing::frame(*r);
    const auto tail = testing::node_at(rt, "root/list/tail");
    ASSERT_EQ(rt.scene.phase(rt.nodes[tail].stamp).tag,
              static_cast<std::uint32_t>(quarn_motion::scene::Phase::Leaving));
    EXPECT_EQ(last_live_child(rt, box()), testing::node_at(rt, "root/list/content"));
    EXPECT_DOUBLE_EQ(s.max_y, 0);
    EXPECT_EQ(bottom_offset(rt, box(), bottom), std::nullopt) << "the content fits the view";
}

// A new node list whose nodes changed places while the scene's presence stayed: what the step
// knew of a node follows the node, not its place. "short" (200 points) and "tall" (1,000 below
// it) swap places in the list; one of them is leaving before or after the first step.
TEST(StepScroll, ANodeListWhoseNodesMovedKeepsWhatIsKnownOfEachNode) {
    const auto two = [](const Calls&) {
        return el::col().key("root").width(400).height(300).child(
            list(false)
                .child(el::el().key("short").height(200).flex(0, 0, Dimension::points(200)))
                .child(el::el().key("tall").height(1000).flex(0, 0, Dimension::points(1000))));
    };
    struct Case {
        const char* leaving;
        bool before; // leaving before the first step, else between the steps
        double max_y;
    } cases[] = {
        {nullptr, true, 1100},
        {"root/list/tall", true, 100},
        {"root/list/short", true, 1100},
        {"root/list/tall", false, 100},
    };
    for (const Case& c : cases) {
        auto r = testing::make_runtime(two);
        RuntimeCore& rt = r->core();
        const auto leave = [&] {
            if (c.leaving)
                rt.scene.remove(rt.nodes[testing::node_at(rt, c.leaving)].stamp);
        };
        if (c.before)
            leave();
        step_scroll(rt, 0);
        const std::size_t a = testing::node_at(rt, "root/list/short"),
                          b = testing::node_at(rt, "root/list/tall");
        std::swap(rt.nodes[a], rt.nodes[b]);
        rt.id_index[rt.nodes[a].stamp] = a;
        rt.id_index[rt.nodes[b].stamp] = b;
        ++rt.node_generation;
        if (!c.before)
            leave();
        step_scroll(rt, 0);
        const scroll::ScrollState& s = rt.scroll.states.at(rt.nodes[testing::node_at(rt, "root/list")].stamp);
        EXPECT_DOUBLE_EQ(s.max_y, c.max_y)
            << (c.leaving ? c.leaving : "nothing") << (c.before ? " before" : " after");
    }
}

// Of two growing children the first live one is the container's growing rows, whichever the
// scene lets go; the others hold the rest of the range. ("first" is the narrower, so that only
// its rows decide anything when it leaves.)
TEST(StepScroll, TheGrowingRowsAreTheFirstLiveGrowingChild) {
    const auto two = [](const Calls&) {
        const auto rows = [](const char* key, float height) {
            return el::col()
                .key(key)
                .height(height)
                .flex(0, 0, Dimension::points(height))
                .growth(growth::GrowthSpec{});
        };
        return el::col().key("root").width(400).height(300).child(
            list(false)
                .child(rows("first", 300).width(100))
                .child(rows("second", 200))
                .child(el::el().key("tail").height(50).flex(0, 0, Dimension::points(50))));
    };
    struct Case {
        const char* leaving;
        const char* growing;
        double rest; // how far the other live children reach
    } cases[] = {
        {nullptr, "root/list/first", 550},
        {"root/list/first", "root/list/second", 550},
        {"root/list/second", "root/list/first", 550},
        {"root/list/tail", "root/list/first", 500},
    };
    for (const Case& c : cases) {
        auto r = testing::make_runtime(two);
        RuntimeCore& rt = r->core();
        if (c.leaving)
            rt.scene.remove(rt.nodes[testing::node_at(rt, c.leaving)].stamp);
        step_scroll(rt, 0);
        const std::size_t box = testing::node_at(rt, "root/list");
        const auto e = std::find_if(rt.scroll.containers.entries.begin(), rt.scroll.containers.entries.end(),
                                    [&](const auto& x) { return x.index == box; });
        ASSERT_NE(e, rt.scroll.containers.entries.end());
        const char* what = c.leaving ? c.leaving : "nothing";
        EXPECT_EQ(e->growing, testing::node_at(rt, c.growing)) << what;
        EXPECT_DOUBLE_EQ(e->reach_rest, c.rest) << what;
    }
}

TEST(StepScroll, ContentThatShrinksPullsTheOffsetBackIntoRange) {
    Fixture f;
    f.r->set_state([](Calls& c) { c.version = 5; });
    testing::frame(*f.r);
    auto& s = f.state("root/list");
    s.y = 1400;
    f.r->set_state([](Calls& c) { c.version = 1; });
    testing::frame(*f.r);
    EXPECT_DOUBLE_EQ(s.y, 1000.0);
}

} // namespace
} // namespace quarn::runtime::scroll::step_cases

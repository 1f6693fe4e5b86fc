// The scroll step over a list whose rows grow: pinning waits for a kept place while the rows
// grow, and a pinned list's slack is let go once they have rested.

#include <gtest/gtest.h>

#include <limits>

#include <string>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/scroll/step.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

namespace quarn::runtime::scroll {
namespace {

using el::Dimension;
using el::El;
using testing::Calls;

// "list": 100 points tall, sticking to its bottom, over a growth column "rows" of eight
// 30-point rows.
El growing_rows(const Calls&) {
    El rows = el::col().key("rows").width(200).growth(growth::GrowthSpec{});
    for (int k = 0; k < 8; ++k)
        rows = std::move(rows).child(
            el::el().key("r" + std::to_string(k)).width(200).height(30).flex(0, 0, Dimension::points(30)));
    return el::col().key("root").width(400).height(300).child(
        el::col()
            .key("list")
            .width(200)
            .height(100)
            .flex(0, 0, Dimension::points(100))
            .overflow(layout::Overflow::Clip, layout::Overflow::Scroll)
            .scroll_y(true)
            .child(std::move(rows)));
}

struct GrowingList {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(growing_rows, 400, 300);
    RuntimeCore& rt = r->core();
    scroll_offset::ScrollState& list() {
        return rt.scroll_states.at(rt.nodes[testing::node_at(rt, "root/list")].stamp);
    }
    scroll_offset::GrowthRows& rows() {
        return rt.growth_rows.at(rt.nodes[testing::node_at(rt, "root/list/rows")].stamp);
    }
    // Rows waiting to grow: a new height due far ahead, so that nothing grows yet.
    void growing(bool on) {
        const std::uint64_t last = rows().rows.back();
        if (on)
            rows().row_heights[last] = 60;
        else
            rows().row_heights.clear();
        rows().heights_time = 1e9;
        rows().growing = on;
        rows().animating = on;
    }
    void step(double dt) {
        rt.time += dt;
        rt.grow_time = static_cast<float>(dt);
        step_scroll(rt, static_cast<float>(dt));
    }
};

TEST(Slack, WaitsWhileRowsGrowThenIsLetGoAndSettles) {
    GrowingList f;
    ASSERT_TRUE(f.list().pinned);
    ASSERT_DOUBLE_EQ(f.list().y, 140.0);
    f.list().slack.track.value = 20;
    f.growing(true);
    for (int k = 0; k < 30; ++k) {
        f.step(1.0 / 60);
        ASSERT_FLOAT_EQ(f.list().slack.track.value, 20) << "frame " << k << " while the rows grow";
    }
    f.growing(false);
    const double stopped = f.rt.time - 1.0 / 60; // the last step that saw them grow
    float last = 20;
    bool released = false;
    for (int k = 0; k < 120 && f.list().slack.track.value > 0; ++k) {
        f.step(1.0 / 60);
        const float v = f.list().slack.track.value;
        if (f.rt.time - stopped < SLACK_DELAY - 1e-9)
            EXPECT_FLOAT_EQ(v, 20) << "waiting at " << f.rt.time - stopped << " s";
        else
            released = released || v < last;
        EXPECT_LE(v, last);
        last = v;
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(f.list().slack.track.value, 0) << "settled within 1/128";
    EXPECT_FALSE(f.list().slack.started);
    EXPECT_FALSE(step_scroll(f.rt, 0)) << "nothing left to move";
}

// Once the slack is being let go, a frame that comes after a long stall (or an endless one)
// takes at most a second's steps: it returns at once and the slack has settled.
TEST(Slack, AFrameAfterALongStallStepsAtMostASecond) {
    for (const float stall : {1e7f, std::numeric_limits<float>::infinity()}) {
        GrowingList f;
        f.list().slack.track.value = 20;
        f.growing(false);
        for (int k = 0; k < 60 && !f.list().slack.started; ++k)
            f.step(1.0 / 60);
        ASSERT_TRUE(f.list().slack.started) << stall;
        f.rt.grow_time = stall;
        step_scroll(f.rt, 1.0f / 60);
        EXPECT_EQ(f.list().slack.track.value, 0) << stall;
        EXPECT_FALSE(f.list().slack.started) << stall;
    }
}

TEST(Slack, ReducedMotionOrALostPoseClearsIt) {
    GrowingList f;
    f.list().slack.track.value = 20;
    f.rt.scene.set_reduced_motion(true);
    f.step(1.0 / 60);
    EXPECT_EQ(f.list().slack.track.value, 0);
}

TEST(StepScroll, AKeptPlaceKeepsAGrowingListFromPinning) {
    struct Case {
        bool request, growing, pinned;
    } cases[] = {{false, false, true}, {false, true, true}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        GrowingList f;
        f.list().pinned = false;
        f.growing(c.growing);
        if (c.request) {
            ScrollToRequest r;
            r.key = "root/list/rows/r3";
            r.container_key = "root/list";
            f.rt.scroll_to_requests.push_back(r);
        }
        step_scroll(f.rt, 0);
        EXPECT_EQ(f.list().pinned, c.pinned) << "request " << c.request << ", growing " << c.growing;
    }
}

TEST(StepScroll, ABusyListLeftBelowItsLayoutsEndGlidesBack) {
    // The rows still show 60 points more than their layout (they shrink on their tracks): the
    // offset past the layout's end follows it back up, unless the user scrolled.
    for (const bool user : {false, true}) {
        GrowingList f;
        f.list().pinned = false;
        f.rows().animating = true;
        f.rt.row_tracks.at(f.rows().rows.back()).value = 90;
        f.rt.row_tracks.at(f.rows().rows.back()).goal = 30;
        step_scroll(f.rt, 0);
        ASSERT_DOUBLE_EQ(f.list().max_y, 200.0);
        f.list().y = 200;
        f.list().user_scrolled = user;
        for (int k = 0; k < 120; ++k)
            f.step(1.0 / 60);
        EXPECT_DOUBLE_EQ(f.list().y, user ? 200.0 : 140.0) << (user ? "scrolled by the user" : "left alone");
    }
}

} // namespace
} // namespace quarn::runtime::scroll

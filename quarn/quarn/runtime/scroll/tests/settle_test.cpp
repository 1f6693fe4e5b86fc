// Scroll requests settled after paint with the geometry as drawn: scroll-to requests put their
// element back at its offset, reveals show theirs again or retarget a running glide, each pass
// that moved an offset paints again (three at most), and scaled-away containers are left.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/build/paint_pass.hpp"
#include "quarn/quarn/runtime/scroll/reveal.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"
#include "quarn/quarn/runtime/types/exit_mask.hpp"

// Named, so that its helpers stay apart from the other scroll tests built in the same unit.
namespace quarn::runtime::scroll::settle_cases {
namespace {

using el::Dimension;
using el::El;
using testing::Calls;

El block(std::string key, float h) {
    return el::el().key(std::move(key)).width(100).height(h).flex(0, 0, Dimension::points(h));
}

// "pane": 100 points tall over b0..b4 (50 each, from 0), "big" (150, from 250) and b6..b8
// (50 each, from 400): 550 points, largest offset 450. "side": another scroller holding "s0".
El settle_view(const Calls&) {
    El pane = el::col().key("pane").width(100).height(100).flex(0, 0, Dimension::points(100)).scroll_y(false);
    for (int i = 0; i < 5; ++i)
        pane = std::move(pane).child(block("b" + std::to_string(i), 50));
    pane = std::move(pane).child(block("big", 150));
    for (int i = 6; i < 9; ++i)
        pane = std::move(pane).child(block("b" + std::to_string(i), 50));
    El side = el::col()
                  .key("side")
                  .width(100)
                  .height(100)
                  .flex(0, 0, Dimension::points(100))
                  .scroll_y(false)
                  .child(block("s0", 50))
                  .child(block("s1", 300));
    return el::row().key("root").width(400).height(300).child(std::move(pane)).child(std::move(side));
}

struct SettleFixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(settle_view, 400, 300);
    RuntimeCore& rt = r->core();
    scroll_offset::ScrollState& pane() {
        return rt.scroll_states.at(rt.nodes[testing::node_at(rt, "root/pane")].stamp);
    }
    // Paints the current offsets, lets `after_paint` adjust what was drawn, settles; how many
    // times it painted again.
    std::uint64_t settle(const std::function<void()>& after_paint = [] {}) {
        exit_mask::ExitMask mask;
        exit_mask::build(mask, rt.nodes, rt.scene, rt.apply_count);
        build::paint_pass(rt, mask);
        after_paint();
        const std::uint64_t before = rt.counters.settle_repaints;
        settle_after_paint(rt, [&] { return build::paint_pass(rt, mask); });
        return rt.counters.settle_repaints - before;
    }
};

TEST(SettleAfterPaint, ScrollToRequestsHoldTheirElementAtItsOffset) {
    struct Case {
        const char* name;
        const char* key;
        const char* container;
        float offset;
        double from, to;
        std::uint64_t repaints;
    } cases[] = {
        {"b6 to the top", "root/pane/b6", "root/pane", 0, 0, 400, 1},
        {"b6 20 below the top", "root/pane/b6", "root/pane", 20, 0, 380, 1},
        {"already there to within 1/64", "root/pane/b6", "root/pane", 0.01f, 400, 400, 0},
        {"clamped at the largest offset", "root/pane/b8", "root/pane", 0, 0, 450, 1},
        {"another container named", "root/pane/b6", "root/side", 0, 0, 0, 0},
        {"no such element", "root/pane/b99", "root/pane", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SettleFixture f;
        f.pane().y = c.from;
        f.rt.scroll_to_requests.push_back(
            ScrollToRequest{c.key, std::nullopt, c.container, c.offset, {}, {}, 0, {}, 0});
        EXPECT_EQ(f.settle(), c.repaints) << c.name;
        EXPECT_NEAR(f.pane().y, c.to, 1e-9) << c.name;
    }
}

TEST(SettleAfterPaint, RevealsShowTheirElementAgain) {
    struct Case {
        const char* name;
        const char* key;
        bool centre;
        double from, to;
    } cases[] = {
        {"below: its bottom meets the view's", "root/pane/b6", false, 0, 350},
        {"above: its top meets the view's", "root/pane/b1", false, 300, 50},
        {"in view: no move", "root/pane/b1", false, 20, 20},
        {"a taller band covering the view stays", "root/pane/big", false, 270, 270},
        {"centred", "root/pane/b6", true, 0, 375},
        {"centred near the start clamps at 0", "root/pane/b0", true, 300, 0},
        {"centred near the end clamps at the largest offset", "root/pane/b8", true, 0, 450},
    };
    for (const Case& c : cases) {
        SettleFixture f;
        f.pane().y = c.from;
        f.rt.reveal_list.push_back(RevealRecord{c.key, "root/pane", std::nullopt, c.centre, false});
        EXPECT_EQ(f.settle(), c.from == c.to ? 0u : 1u) << c.name;
        EXPECT_NEAR(f.pane().y, c.to, 1e-9) << c.name;
    }
}

TEST(SettleAfterPaint, ARunningGlideIsRetargetedWithItsApproachCapped) {
    SettleFixture f;
    auto& s = f.pane();
    s.glide_y_active = true;
    s.glide_y_velocity = 100000; // toward b6's place, far too fast
    f.rt.reveal_list.push_back(RevealRecord{"root/pane/b6", "root/pane", std::nullopt, false, false});
    EXPECT_EQ(f.settle(), 0u); // the glide carries it: no repaint
    EXPECT_TRUE(s.target_set);
    EXPECT_DOUBLE_EQ(s.target, 350);
    EXPECT_DOUBLE_EQ(s.y, 0);
    EXPECT_NEAR(s.glide_y_velocity, 350 * 2 * std::numbers::pi / 0.32, 0.01);
    // Away from the target the velocity is left alone.
    s.target_set = false;
    s.glide_y_velocity = -100000;
    f.settle();
    EXPECT_FLOAT_EQ(s.glide_y_velocity, -100000);
}

TEST(SettleAfterPaint, AtMostThreeRepaintsAndNothingUnderAVanishingZoom) {
    SettleFixture f;
    // Two requests that never agree: every pass moves the pane.
    f.rt.scroll_to_requests.push_back(
        ScrollToRequest{"root/pane/b1", std::nullopt, "root/pane", 0, {}, {}, 0, {}, 0});
    f.rt.scroll_to_requests.push_back(
        ScrollToRequest{"root/pane/b6", std::nullopt, "root/pane", 0, {}, {}, 0, {}, 0});
    EXPECT_EQ(f.settle(), 3u);
    for (const float zoom : {0.0001f, 0.0f}) {
        SettleFixture z;
        z.rt.scroll_to_requests.push_back(
            ScrollToRequest{"root/pane/b6", std::nullopt, "root/pane", 0, {}, {}, 0, {}, 0});
        z.rt.reveal_list.push_back(RevealRecord{"root/pane/b6", "root/pane", std::nullopt, false, false});
        EXPECT_EQ(z.settle([&] {
            z.rt.paint.screen_scales[z.rt.nodes[testing::node_at(z.rt, "root/pane")].stamp] = zoom;
        }),
                  0u)
            << zoom;
        EXPECT_EQ(z.pane().y, 0) << zoom;
    }
}

TEST(SettleAfterPaint, RequestsWhoseElementRestsAreDroppedAtTheEnd) {
    SettleFixture f;
    f.rt.scroll_to_requests.push_back(
        ScrollToRequest{"root/pane/b6", std::nullopt, "root/pane", 0, {}, {}, 0, {}, 0});
    f.rt.reveal_list.push_back(RevealRecord{"root/pane/b1", "root/pane", std::nullopt, false, false});
    f.settle();
    EXPECT_TRUE(f.rt.scroll_to_requests.empty());
    EXPECT_TRUE(f.rt.reveal_list.empty());
}

// While their elements still grow, every request is kept: the lists come out as they went in,
// in order, their storage untouched; with nothing asked, nothing is painted again.
TEST(SettleAfterPaint, RequestsWhoseElementsStillMoveAreKeptUntouched) {
    SettleFixture f;
    EXPECT_EQ(f.settle(), 0u) << "no requests";
    EXPECT_TRUE(f.rt.scroll_to_requests.empty());
    for (const char* key : {"root/pane/b1", "root/pane/b6", "root/side/s0"}) {
        growth::GrowTrack t;
        t.goal = 50;
        f.rt.row_tracks.insert_or_assign(f.rt.nodes[testing::node_at(f.rt, key)].stamp, t);
    }
    f.rt.scroll_to_requests.push_back(
        ScrollToRequest{"root/pane/b6", std::nullopt, "root/pane", 0, {}, {}, 0, {}, 0});
    f.rt.scroll_to_requests.push_back(
        ScrollToRequest{"root/side/s0", std::nullopt, "root/side", 0, {}, {}, 0, {}, 0});
    f.rt.reveal_list.push_back(RevealRecord{"root/pane/b1", "root/pane", std::nullopt, false, false});
    f.rt.reveal_list.push_back(RevealRecord{"root/side/s0", "root/side", std::nullopt, false, false});
    const auto* requests = f.rt.scroll_to_requests.data();
    const auto* records = f.rt.reveal_list.data();
    f.settle();
    ASSERT_EQ(f.rt.scroll_to_requests.size(), 2u);
    ASSERT_EQ(f.rt.reveal_list.size(), 2u);
    EXPECT_EQ(f.rt.scroll_to_requests.data(), requests);
    EXPECT_EQ(f.rt.reveal_list.data(), records);
    EXPECT_EQ(f.rt.scroll_to_requests[0].key, "root/pane/b6");
    EXPECT_EQ(f.rt.scroll_to_requests[1].key, "root/side/s0");
    EXPECT_EQ(f.rt.reveal_list[0].key, "root/pane/b1");
    EXPECT_EQ(f.rt.reveal_list[1].key, "root/side/s0");
}

} // namespace
} // namespace quarn::runtime::scroll::settle_cases

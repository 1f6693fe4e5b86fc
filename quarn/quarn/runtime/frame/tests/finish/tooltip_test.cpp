// The tooltip after paint: which help region the pointer targets, where the box opens, and
// the delay before it shows with its single wake; in help mode, the help labels the window
// system shows instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "quarn/quarn/runtime/build/tooltip.hpp"
#include "quarn/quarn/runtime/frame/finish.hpp"
#include "quarn/quarn/runtime/place/measure.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/testing/fonts/fonts.hpp"

namespace {

using namespace quarn;
using namespace quarn::runtime;
using el::Color;
using el::El;

// Drives a runtime core on a virtual clock: show builds one tree and paints it, point places the
// pointer, and frame advances the time and finishes a frame over that same tree without running
// the view again. point only writes fields, so a test has to run a frame before it looks at the
// tooltip state.
struct Window {
    Window(float w = 400, float h = 300) : rt(text(), w, h, 1) {}
    static std::unique_ptr<text::text_system::TextSystem> text() {
        return quarn::testing::fonts::standard_text_system();
    }
    RuntimeCore rt;
    void show(const std::function<El()>& view) {
        el_tx::Tx tx;
        place::measure(rt, tx, [&](cx::Cx&) { return view(); });
        finish::finish_frame(rt, 0);
    }
    // The clock moves before the frame is finished, so after frame(0.1) on a new window a delay
    // begun in that frame counts from 0.1, not from 0.
    void frame(double dt) {
        rt.time += dt;
        finish::finish_frame(rt, dt);
    }
    void point(float x, float y) {
        rt.pointer.x = x;
        rt.pointer.y = y;
        rt.pointer.inside = true;
    }
    // An empty string stands both for no target and for a target without a key. The help regions
    // in these views all come from help_box, which sets a key, so here it means no target.
    std::string key_at(float x, float y) const {
        const auto i = build::tooltip_target(rt, x, y);
        return i && rt.nodes[*i].key ? *rt.nodes[*i].key : "";
    }
};

El help_box(std::string key, float w, float h) {
    return el::el().key(key).width(w).height(h).fill(Color{0.5f, 0.5f, 0.5f, 1}).tooltip("help for " + key);
}

// The column puts "covered" at y 0 to 40, and the margin of -20 lifts "cover" to 20 to 60, so
// "parent" starts at 60 with its child over 60 to 80. The probe at y 25 lies in both "covered" and
// "cover", the one at 65 in both "parent" and its child.
TEST(TooltipTarget, ALaterHitCoversARegionUnlessItIsItsOwnChild) {
    Window w;
    w.show([] {
        return el::col()
            .child(help_box("covered", 100, 40))
            // A later sibling, pulled up over the first, takes the pointer there.
            .child(el::el().key("cover").width(100).height(40).margin(0, 0, -20, 0).focusable(true))
            .child(help_box("parent", 100, 40)
                       .child(el::el().key("child").width(50).height(20).focusable(true)));
    });
    EXPECT_EQ(w.key_at(10, 5), "covered") << "above the cover";
    EXPECT_EQ(w.key_at(10, 25), "") << "under a later sibling";
    EXPECT_EQ(w.key_at(10, 65), "parent") << "its own child does not hide it";
    EXPECT_EQ(w.key_at(300, 200), "");
}

// Targets are left, top, right, bottom, and the box is 60 by 20 with a gap of 6. In the first case
// the centre 120 less 30 gives x 90, and 70 + 6 gives y 76. In the second, 290 + 6 + 20 = 316
// passes the bottom at 300, so y becomes 270 - 6 - 20 = 244. In the last, below would end at 36 in
// a height of 27 and above would start at -26, so neither side fits.
TEST(PlaceTooltip, OpensBelowAboveOrNotAtAll) {
    struct Case {
        std::array<float, 4> target;
        std::array<float, 2> viewport;
        bool shown;
        float x, y;
    };
    const Case cases[] = {
        {{100, 50, 140, 70}, {400, 300}, true, 90, 76},    // centred below
        {{100, 270, 140, 290}, {400, 300}, true, 90, 244}, // at the bottom edge: above
        {{0, 50, 10, 70}, {400, 300}, true, 4, 76},        // kept 4 px from the left edge
        {{0, 0, 10, 10}, {60, 300}, false, 0, 0},          // too narrow for the box and margins
        {{0, 0, 10, 10}, {400, 27}, false, 0, 0},          // too short
    };
    for (const Case& c : cases) {
        const build::TooltipBox b = build::place_tooltip(c.target, {60, 20}, c.viewport);
        EXPECT_EQ(b.shown, c.shown) << c.target[1];
        // A box that is not shown has no position to hold it to, so x and y are compared only for
        // the others.
        if (c.shown) {
            EXPECT_EQ(b.x, c.x) << c.target[0];
            EXPECT_EQ(b.y, c.y) << c.target[1];
        }
    }
}

// The frames bring the clock to 0.1, 0.3, 0.4 and 0.6. The delay of 0.5 starts at the first of
// them, so the tip is still hidden at 0.4 and due at 0.6.
TEST(Tooltip, ShowsAfterTheDelayWithOneWakeBefore) {
    Window w;
    w.show([] { return el::col().padding(20).child(help_box("b", 80, 30)); });
    // Counted before the pointer is placed, as the baseline that the painted instances must exceed
    // with the tip and return to without it.
    const std::size_t plain = w.rt.paint.instances.size();
    w.point(40, 30);
    w.frame(0.1);
    EXPECT_FALSE(w.rt.pointer.tooltip.shown);
    ASSERT_EQ(w.rt.timers.size(), 1u) << "one wake for when it is due";
    // Timers hold absolute times on the runtime's clock, not delays.
    EXPECT_NEAR(w.rt.timers[0], 0.1 + 0.5, 1e-9);
    w.frame(0.2);
    w.frame(0.1);
    EXPECT_EQ(w.rt.timers.size(), 1u) << "resting on asks for no second wake";
    EXPECT_FALSE(w.rt.pointer.tooltip.shown);
    w.frame(0.2);
    ASSERT_TRUE(w.rt.pointer.tooltip.shown);
    EXPECT_EQ(w.rt.pointer.tooltip.text, "help for b");
    EXPECT_GT(w.rt.paint.instances.size(), plain + 1) << "its box and glyphs come last";
    EXPECT_EQ(w.rt.pointer.tooltip.position[1], 20 + 30 + 6) << "below the target";
    // Empty space: the tip goes in the very next frame, with no delay on hiding.
    w.point(350, 250);
    w.frame(0.016);
    EXPECT_FALSE(w.rt.pointer.tooltip.shown);
    EXPECT_EQ(w.rt.paint.instances.size(), plain);
}

// Resting frames on the virtual clock until the tip shows; how long that took, or none within
// two seconds.
std::optional<double> rest(Window& w, float x, float y) {
    // The pointer is placed once and then rests, so only the clock can bring the tip.
    w.point(x, y);
    for (double waited = 0; waited < 2.0; waited += 0.05) {
        w.frame(0.05);
        if (w.rt.pointer.tooltip.shown)
            return waited + 0.05;
    }
    return std::nullopt;
}

// The row puts "a" at x 20 to 100 and "b" at x 120 to 200, both at y 20 to 50, so x 40 and 41 hit
// the first and x 140 the second.
TEST(Tooltip, APressPutsItAwayUntilThePointerMovesOn) {
    Window w;
    w.show([] {
        return el::row()
            .padding(20)
            .gap(20)
            .child(help_box("a", 80, 30).focusable(true))
            .child(help_box("b", 80, 30).focusable(true));
    });
    ASSERT_TRUE(rest(w, 40, 30));
    EXPECT_EQ(w.rt.pointer.tooltip.text, "help for a");

    // Pressed and released without moving: it goes, and stays away while the pointer rests.
    pointer::on_primary_down(w.rt, 40, 30);
    pointer::on_primary_up(w.rt, 40, 30);
    // No frame has run since the press, so the press and release themselves must have hidden the
    // tip.
    EXPECT_FALSE(w.rt.pointer.tooltip.shown);
    // The pointer does move by one point here, but within the same element, and that does not
    // bring the tip back even after two seconds of frames.
    EXPECT_FALSE(rest(w, 41, 31)) << "back while the pointer stays on the pressed element";

    // The next element's tip, then the pressed one's again, each after the delay.
    const std::optional<double> b = rest(w, 140, 30);
    ASSERT_TRUE(b) << "no tip on the next element after a press";
    // The first frame of the rest starts the delay at 0.05, so the tip shows at about 0.55. The
    // tolerance allows for that one step and a little rounding.
    EXPECT_NEAR(*b, 0.5, 0.051);
    EXPECT_EQ(w.rt.pointer.tooltip.text, "help for b");
    // The frame after this is what lets the runtime see the pointer off both elements; without it,
    // rest would overwrite the position before it was ever used.
    w.point(300, 200);
    w.frame(0.05);
    const std::optional<double> a = rest(w, 40, 30);
    ASSERT_TRUE(a) << "no tip on the pressed element once the pointer came back";
    EXPECT_NEAR(*a, 0.5, 0.051);
    EXPECT_EQ(w.rt.pointer.tooltip.text, "help for a");
}

TEST(HelpLabels, WhatLaterHitsLeaveOfEachRegionAndNoTooltipDrawn) {
    Window w;
    // Set before the first tree is built, so each frame of this test runs in help mode.
    w.rt.options.help_mode = true;
    w.show([] {
        return el::col()
            .child(help_box("covered", 100, 40))
            .child(el::el().key("cover").width(100).height(40).margin(0, 0, -20, 0).focusable(true))
            .child(
                help_box("parent", 100, 40).child(el::el().key("child").width(50).height(20).focusable(true)))
            .child(help_box("hidden", 100, 40))
            .child(el::el().key("lid").width(100).height(40).margin(0, 0, -40, 0).focusable(true));
    });
    const std::vector<build::HelpLabel> labels = build::help_labels(w.rt);
    // Rects are left, top, right, bottom. "hidden" lies at y 100 to 140 and the lid's margin of
    // -40 lifts it onto exactly that area, so nothing is left to label. The vectors compare in
    // order, so the labels must also come in tree order.
    const std::vector<build::HelpLabel> want{
        {{{0, 0, 100, 20}}, "help for covered"},  // the cover took its lower half
        {{{0, 60, 100, 100}}, "help for parent"}, // its own child takes nothing
    };
    EXPECT_EQ(labels, want) << "an element covered whole has no label";
    const std::size_t plain = w.rt.paint.instances.size();
    // The point lies on "parent" and its child, and the two frames add up to 1.1 seconds, well
    // past the delay of 0.5 that would show a drawn tooltip.
    w.point(10, 70);
    w.frame(0.1);
    w.frame(1.0);
    EXPECT_FALSE(w.rt.pointer.tooltip.shown) << "the window system shows it";
    EXPECT_TRUE(w.rt.timers.empty()) << "and no wake waits for it";
    EXPECT_EQ(w.rt.paint.instances.size(), plain);
}

} // namespace

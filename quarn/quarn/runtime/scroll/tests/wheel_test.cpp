/*
 * Drives wheel and fling input through a small runtime and checks which scroller moves, how far,
 * and which events share a gesture. Input goes straight to the scroll functions at a clock time
 * the test sets, and it can change scroll state at once. Click and wheel handlers append lines to
 * the view's state, so the tests run a frame before reading those lines. Gesture identity, axis
 * and handler key live in one shared wheel record, so the time set before an event decides whether
 * it joins the previous gesture. Offsets, pinning and momentum are read back from the scroll state
 * of the node at a given path.
 */
#include "quarn/quarn/runtime/scroll/wheel.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "quarn/motion/scene/props.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/scroll/gestures.hpp"
#include "quarn/quarn/runtime/testing/view_fixture.hpp"

// Named, so that its helpers stay apart from the other scroll tests built in the same unit.
namespace quarn::runtime::scroll::wheel_cases {
namespace {

using el::Dimension;
using el::El;
using layout::Overflow;
using testing::Calls;

// The flex basis repeats the height with zero factors, so a child keeps exactly this height in the
// column and the tests can aim at fixed coordinates.
El fixed(const char* key, float w, float h) {
    return el::el().key(key).width(w).height(h).flex(0, 0, Dimension::points(h));
}

// A 200 × 100 list over 1,000 points of content (a button at its top, a dragged handle below
// it, an element taking wheel events below that), a 200 × 50 strip over 1,000 points of
// width below it, and a plain area. Version 1 drops the wheel taker; version 2 makes the list
// stick to its bottom.
El view(const Calls& c) {
    // 1,000 points of content in a 100-point list leave a vertical range of 900. At offset 0 the
    // button spans 0..40, the handle 40..80 and the taker 80..120, so the taker starts out partly
    // below the visible edge.
    El content =
        el::col()
            .key("content")
            .width(200)
            .height(1000)
            .flex(0, 0, Dimension::points(1000))
            .child(fixed("button", 200, 40).on_click<Calls>([](Calls& s, el_tx::Tx&) {
                s.lines.push_back("click");
            }))
            .child(fixed("handle", 200, 40).on_drag<Calls>([](Calls&, el::DragRecord&, el_tx::Tx&) {}));
    if (c.version != 1)
        content = std::move(content).child(
            fixed("taker", 200, 40).on_wheel<Calls>([](Calls& s, const el::WheelEvent& e, el_tx::Tx&) {
                // The point is relative to the element: with the taker drawn at 70, a pointer at y
                // 90 is logged as 20. The int casts drop fractions, which keeps the expected
                // strings exact.
                s.lines.push_back("taker " + std::to_string(int(e.delta.y)) + " at " +
                                  std::to_string(int(e.point.x)) + "," + std::to_string(int(e.point.y)));
                // Returning true takes the event, so the list underneath does not scroll for it.
                return true;
            }));
    // Down the window, the list covers 0..100 and the strip 100..150, with nothing scrollable
    // below. Hence y 50 aims at the list, y 120 at the strip and y 290 at neither.
    return el::col()
        .key("root")
        .width(400)
        .height(300)
        .child(el::col()
                   .key("list")
                   .width(200)
                   .height(100)
                   .flex(0, 0, Dimension::points(100))
                   .overflow(Overflow::Clip, Overflow::Scroll)
                   .scroll_y(c.version == 2)
                   .child(std::move(content)))
        .child(el::row()
                   .key("strip")
                   .width(200)
                   .height(50)
                   .flex(0, 0, Dimension::points(50))
                   .overflow(Overflow::Scroll, Overflow::Clip)
                   .scroll_x()
                   .child(el::el().key("wide").width(1000).height(50).flex(0, 0, Dimension::points(1000))));
}

// The order of the members matters: rt refers into the runtime that r owns, so r must be
// initialised first. Event logging is switched on here because several tests compare the log.
struct Fixture {
    std::unique_ptr<testing::CallsRuntime> r = testing::make_runtime(view);
    RuntimeCore& rt = r->core();
    Fixture() { rt.log_events = true; }
    ScrollState& state(const char* path) {
        return rt.scroll.states.at(rt.nodes[testing::node_at(rt, path)].stamp);
    }
    // The defaults describe a mouse notch. Trackpad tests pass precise as true, with phase 0 on
    // the event that opens a gesture and 2 on the one that ends it. Negative deltas raise the
    // offset: dy -40 takes it from 0 to 40.
    bool wheel(float x, float y, float dx, float dy, std::uint8_t phase = 1, bool precise = false) {
        return scroll::wheel(rt, WheelEvent{{dx, dy}, {x, y}, phase, {}, precise});
    }
    void at(double t) { rt.time = t; }
    void frame() { testing::frame(*r); }
    const std::vector<std::string>& log() const { return rt.event_log; }
};

TEST(Wheel, ANotchScrollsTheContainerUnderThePointerWithinItsRange) {
    Fixture f;
    // Without the wheel taker, which scrolling would bring under the pointer.
    f.r->set_state([](Calls& c) { c.version = 1; });
    f.frame();
    ASSERT_DOUBLE_EQ(f.state("root/list").max_y, 900.0);
    // Each case starts from the offset the last one left: 0, 40, 80, 40, then 1000 upward stops at
    // 0, a huge delta downward stops at 900, and another notch there stays at 900.
    struct Case {
        float dy;
        double offset;
    } cases[] = {{-40, 40}, {-40, 80}, {40, 40}, {1000, 0}, {-1e6f, 900}, {-40, 900}};
    double t = 0;
    for (const Case& c : cases) {
        f.at(t += 1); // each its own gesture
        f.wheel(50, 50, 0, c.dy);
        f.frame();
        EXPECT_DOUBLE_EQ(f.state("root/list").y, c.offset) << c.dy;
    }
    EXPECT_DOUBLE_EQ(f.state("root/strip").x, 0.0) << "the strip was not under the pointer";
    EXPECT_EQ(f.log().front(), "wheel -40.0");
}

// A mouse gesture survives a gap of 0.1 seconds but not 0.12; a trackpad gesture survives 0.9 but
// not 1.1. The pointer is over neither scroller, so time alone separates the gestures.
TEST(Wheel, EventsCloseTogetherAreOneGesture) {
    struct Case {
        double gap;
        bool trackpad;
        bool same;
    } cases[] = {
        {0.08, false, true}, {0.1, false, true}, {0.12, false, false}, {0.9, true, true}, {1.1, true, false}};
    for (const Case& c : cases) {
        Fixture f;
        f.at(5);
        f.wheel(50, 290, 0, -10, c.trackpad ? 0 : 1, c.trackpad);
        const std::uint64_t first = f.rt.scroll.wheel.gesture;
        f.at(5 + c.gap);
        f.wheel(50, 290, 0, -10, 1, c.trackpad);
        EXPECT_EQ(f.rt.scroll.wheel.gesture == first, c.same)
            << c.gap << (c.trackpad ? " trackpad" : " mouse");
    }
}

TEST(Wheel, ATrackpadGestureSoonAfterOneWithATargetContinuesIt) {
    struct Case {
        double after;
        bool continues;
    } cases[] = {{0.04, true}, {0.06, false}};
    for (const Case& c : cases) {
        Fixture f;
        f.at(1);
        f.wheel(50, 50, 0, -10, 0, true); // decides the axis: a target
        f.at(1.1);
        f.wheel(50, 50, 0, 0, 2, true);
        const std::uint64_t first = f.rt.scroll.wheel.gesture;
        f.at(1.1 + c.after);
        f.wheel(50, 50, 0, -10, 0, true);
        EXPECT_EQ(f.rt.scroll.wheel.gesture == first, c.continues) << c.after;
        EXPECT_EQ(f.rt.scroll.wheel.continued, c.continues) << c.after;
        if (c.continues) {
            // A continuation is never continued again.
            f.at(1.2);
            f.wheel(50, 50, 0, 0, 2, true);
            f.at(1.22);
            f.wheel(50, 50, 0, -10, 0, true);
            EXPECT_NE(f.rt.scroll.wheel.gesture, first);
        }
    }
}

TEST(Wheel, AHorizontalLockKeepsItsContainerAndIgnoresVerticalDeltas) {
    Fixture f;
    f.at(1);
    // The sideways delta of 30 outweighs the 5 downward, which locks the gesture to the horizontal
    // axis and to the strip.
    f.wheel(50, 120, -30, -5, 0, true); // sideways over the strip
    EXPECT_DOUBLE_EQ(f.state("root/strip").x, 30.0);
    f.at(1.05);
    f.wheel(50, 50, -20, -40, 1, true); // over the list now, mostly vertical
    EXPECT_DOUBLE_EQ(f.state("root/strip").x, 50.0);
    EXPECT_DOUBLE_EQ(f.state("root/list").y, 0.0);
    EXPECT_EQ(f.log().back(), "wheel-x -20.0");
}

TEST(Wheel, AMouseGestureDecidesItsAxisAgainWhenItsDeltaOnItGoesToZero) {
    Fixture f;
    f.at(1);
    f.wheel(50, 120, 0, -40); // vertical over the strip, which has no vertical range
    EXPECT_EQ(f.rt.scroll.wheel.axis, scroll::AXIS_VERTICAL);
    const std::uint64_t first = f.rt.scroll.wheel.gesture;
    // Only 0.05 seconds pass, too little to end a mouse gesture by time, so the new number must
    // come from the vertical delta dropping to 0.
    f.at(1.05);
    f.wheel(50, 120, -40, 0); // the vertical delta is 0: a new gesture, sideways
    EXPECT_NE(f.rt.scroll.wheel.gesture, first);
    EXPECT_EQ(f.rt.scroll.wheel.axis, scroll::AXIS_HORIZONTAL);
    EXPECT_DOUBLE_EQ(f.state("root/strip").x, 40.0);
}

TEST(Wheel, AStickToBottomListPinsNearItsEndAndUnpinsWhenScrolledUp) {
    Fixture f;
    f.r->set_state([](Calls& c) { c.version = 2; });
    f.frame();
    ScrollState& s = f.state("root/list");
    s.pinned = false;
    // The offsets run 900, 899.6, 899.4 and 900. The list stays pinned 0.4 points from its end and
    // lets go at 0.6. No frame runs between cases, so the small deltas add up.
    struct Case {
        float dy;
        bool pinned;
    } cases[] = {{-1e6f, true}, {0.4f, true}, {0.2f, false}, {-5.0f, true}};
    double t = 0;
    for (const Case& c : cases) {
        f.at(t += 1);
        f.wheel(50, 50, 0, c.dy);
        EXPECT_EQ(s.pinned, c.pinned) << c.dy << " to " << s.y;
    }
}

// A press at y 20 lands on the button and one at y 60 on the drag handle. The same notch marks
// only the button's press as scrolled, and that keeps the release from clicking.
TEST(Wheel, ScrollingUnderAPressedButtonCancelsItsClickButNotADrag) {
    struct Case {
        float y; // the press, in the list
        bool cancelled;
    } cases[] = {{20, true}, {60, false}};
    for (const Case& c : cases) {
        Fixture f;
        pointer::on_mouse_down(f.rt, action::Button{}, 50, c.y);
        f.at(1);
        f.wheel(50, c.y, 0, -10);
        EXPECT_EQ(f.rt.pointer.press.scrolled, c.cancelled) << c.y;
        pointer::on_mouse_up(f.rt, action::Button{}, 50, c.y);
        f.frame();
        if (c.cancelled) {
            EXPECT_TRUE(f.r->state().lines.empty()) << "the release clicked";
        }
    }
}

// A notch while layout moves lets hover follow the pointer again at once; other motion (a
// colour on its way) leaves hover as it is.
TEST(Wheel, ANotchWhileLayoutMovesInterruptsTheMotionForHover) {
    enum class Running { Nothing, Colour, Glide };
    struct Case {
        const char* name;
        Running running;
        bool interrupted;
    } cases[] = {
        {"nothing moves", Running::Nothing, false},
        {"a colour is on its way", Running::Colour, false},
        {"another scroller glides", Running::Glide, true},
    };
    for (const Case& c : cases) {
        Fixture f;
        pointer::on_pointer_moved(f.rt, true, 50, 50);
        // The frame after starting the spring is needed so that the runtime has an animation
        // running before the notch arrives; the assertion guards against a case that passes with
        // nothing moving.
        if (c.running == Running::Colour) {
            const std::uint64_t id = f.rt.nodes[testing::node_at(f.rt, "root/list")].stamp;
            quarn_motion::scene::props::set(f.rt.scene, id, quarn_motion::scene::key::FILL_COLOR, 5,
                                            quarn_motion::value::SrgbColor{1, 1, 1, 1});
            quarn_motion::scene::props::spring_color(f.rt.scene, id, quarn_motion::scene::key::FILL_COLOR, 5,
                                                     quarn_motion::value::SrgbColor{0, 0, 0, 1}, 0.3f, 0.0f);
            f.frame();
            ASSERT_NE(f.rt.anim.bits, 0u) << "frames come while the colour moves";
        }
        // The strip is set gliding by hand while the notch goes to the list, so the motion belongs
        // to a scroller other than the one under the pointer.
        if (c.running == Running::Glide)
            f.state("root/strip").glide_x_active = true;
        // Frozen by hand beforehand, so that the last check shows the notch itself clearing it.
        f.rt.pointer.hover.frozen = true;
        f.at(1);
        f.wheel(50, 50, 0, -40);
        EXPECT_EQ(f.rt.pointer.hover.motion_interrupted, c.interrupted) << c.name;
        EXPECT_FALSE(f.rt.pointer.hover.frozen) << c.name << ": a notch never leaves hover frozen";
    }
}

// Momentum has the opposite sign to the velocity, as offsets do to deltas, while the log keeps the
// velocity as given. The second fling is mostly sideways and so goes to the strip's horizontal
// momentum.
TEST(Wheel, AFlingSetsMomentumAndLogsItsVelocity) {
    Fixture f;
    on_fling(f.rt, 50, 50, 0, -800);
    EXPECT_FLOAT_EQ(f.state("root/list").momentum_y, 800.0f);
    on_fling(f.rt, 50, 120, -300, 10);
    EXPECT_FLOAT_EQ(f.state("root/strip").momentum_x, 300.0f);
    const auto lines = f.log();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "fling -800");
    EXPECT_EQ(lines[1], "fling-x -300");
}

// A delta or velocity that is not a number (a broken device or script) moves nothing; it must
// not turn the offsets NaN.
TEST(Wheel, ANaNDeltaOrVelocityMovesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float dx, dy, vx, vy;
    } cases[] = {
        {"NaN down", 0, nan, 0, 0},      {"NaN sideways", nan, 0, 0, 0}, {"both NaN", nan, nan, 0, 0},
        {"infinite down", 0, inf, 0, 0}, {"NaN fling", 0, 0, 0, nan},    {"NaN fling sideways", 0, 0, nan, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Starting from 40 rather than 0 makes a jump to either end of the range show up as well
        // as a NaN, which compares unequal to everything.
        f.state("root/list").y = 40;
        f.at(1);
        f.wheel(50, 50, c.dx, c.dy);
        f.wheel(50, 120, c.dx, c.dy);
        // NaN compares unequal to 0, so the fling rows enter here and the wheel rows skip it.
        if (c.vx != 0 || c.vy != 0) {
            on_fling(f.rt, 50, 50, c.vx, c.vy);
            on_fling(f.rt, 50, 120, c.vx, c.vy);
        }
        // Momentum moves an offset only as frames pass, so a bad velocity that had been stored
        // would show after these.
        for (int k = 0; k < 3; ++k)
            f.r->frame(1.0 / 60);
        EXPECT_EQ(f.state("root/list").y, 40) << c.what;
        EXPECT_EQ(f.state("root/strip").x, 0) << c.what;
    }
}

TEST(WheelDispatch, AHandlerThatTakesTheFirstEventKeepsTheGesture) {
    Fixture f;
    f.at(1);
    f.wheel(50, 50, 0, -10); // over the button: no handler there
    f.frame();
    EXPECT_TRUE(f.r->state().lines.empty());
    // That notch scrolled the list 10 points: the taker is drawn at 70..110.
    f.at(3);
    // Two seconds after the first notch this is a new gesture with no axis yet, so the taker is
    // offered the event.
    f.wheel(50, 90, 0, -10);
    f.frame();
    ASSERT_EQ(f.r->state().lines.size(), 1u);
    EXPECT_EQ(f.r->state().lines[0], "taker -10 at 50,20");
    ASSERT_TRUE(f.rt.scroll.wheel.key);
    EXPECT_EQ(*f.rt.scroll.wheel.key, "root/list/content/taker");
    const double before = f.state("root/list").y;
    f.at(3.05);
    f.wheel(50, 20, 0, -10); // the pointer left the taker: the gesture stays with it
    f.frame();
    EXPECT_EQ(f.r->state().lines.size(), 2u);
    EXPECT_DOUBLE_EQ(f.state("root/list").y, before) << "a taken event scrolls nothing";
    // The taker goes: the gesture falls back to scrolling.
    f.r->set_state([](Calls& c) { c.version = 1; });
    f.frame();
    // Still within 0.1 seconds of the last event, so the gesture that held the taker's key goes
    // on. With the taker gone the key is cleared and the notch scrolls the list by 10.
    f.at(3.1);
    f.wheel(50, 90, 0, -10);
    f.frame();
    EXPECT_FALSE(f.rt.scroll.wheel.key);
    EXPECT_DOUBLE_EQ(f.state("root/list").y, before + 10);
}

TEST(WheelDispatch, AGestureThatScrolledOffersNoLaterEventToHandlers) {
    Fixture f;
    f.at(1);
    f.wheel(50, 20, 0, -10); // scrolls: the axis is decided
    f.at(1.05);
    // The taker lies under y 90, yet it logs nothing: the first notch already made this a
    // scrolling gesture, so both notches go to the list, 10 points each.
    f.wheel(50, 90, 0, -10); // now over the taker
    f.frame();
    EXPECT_TRUE(f.r->state().lines.empty());
    EXPECT_DOUBLE_EQ(f.state("root/list").y, 20.0);
}

} // namespace
} // namespace quarn::runtime::scroll::wheel_cases

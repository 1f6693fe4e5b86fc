/*
 * Checks what one runtime frame does with time, timers, queued input and rebuilds. Each test makes
 * a runtime over Counter, sets fields of its core directly, calls frame with a time step and reads
 * the counters, the queue or the state afterwards. The measure counter shows how often the tree
 * was flushed, and a tick hook shows where each sub-step ended. Frames run on the virtual clock,
 * adding up the steps passed in, until a test sets the clock origin, which makes them read the
 * wall clock.
 */
#include "quarn/quarn/runtime/frame/step.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarn/quarn/el/file_drop.hpp"
#include "quarn/quarn/runtime/frame/drop.hpp"
#include "quarn/quarn/runtime/frame/requests.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/frame/wake.hpp"

namespace quarn::runtime {

// The state of the runtime under test (outside the anonymous namespace: the runtime is
// instantiated for it like for a program's state).
struct Counter {
    // No view here reads this, so changing it shows that a rebuild follows from the state change
    // itself and not from a different tree.
    int builds = 0;
    std::vector<double> ticks;      // the time of every tick the hook saw
    std::vector<std::string> drops; // what drop handlers heard
};

// Instantiating the class explicitly compiles its ordinary members for this state, including those
// no test calls.
template class Runtime<Counter>;

namespace {

// The view is one empty element, which leaves the counters to show only what the frame step itself
// does.
std::unique_ptr<Runtime<Counter>> make_runtime() {
    return Runtime<Counter>::make(
        Counter{}, [](const Counter&, cx::Cx&) { return el::El{}; }, 400, 300, 1);
}

int wall_reads = 0;
// Gives the same moment on each call, 1.5 s after the clock's epoch, and counts the calls, so a
// test can prove both how often the clock was read and which time came out.
std::chrono::steady_clock::time_point counting_now() {
    ++wall_reads;
    return std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(1500);
}

// Records the time of each step through the tick hook.
void record_ticks(Runtime<Counter>& rt) {
    // The hook returns false to report no change, so recording a tick does not itself cause a
    // rebuild.
    rt.set_tick_hook([](Counter& c, el_tx::Tx&, double time) {
        c.ticks.push_back(time);
        return false;
    });
}

TEST(FrameStep, AFirstFrameBuildsOnTheVirtualClockWithoutReadingTheWallClock) {
    auto rt = make_runtime();
    wall_reads = 0;
    // Replacing the clock function alone does not leave the virtual clock; it only makes a stray
    // read show up in the count.
    rt->core().now = &counting_now;
    EXPECT_FALSE(rt->frame(0));
    EXPECT_EQ(rt->core().counters.measures, 1u);
    EXPECT_FALSE(rt->core().state_changed);
    EXPECT_EQ(rt->core().time, 0.0);
    rt->frame(0.25);
    EXPECT_EQ(rt->core().time, 0.25);
    EXPECT_EQ(wall_reads, 0);
}

TEST(FrameStep, AQuietStepFlushesNothingYetFinishesTheFrame) {
    auto rt = make_runtime();
    rt->frame(0);
    const auto measures = rt->core().counters.measures;
    const auto finishes = rt->core().counters.finishes;
    rt->frame(1.0 / 60);
    EXPECT_EQ(rt->core().counters.measures, measures);
    // A step with nothing to rebuild still counts as a finished frame, while the measure count
    // above stays as it was.
    EXPECT_EQ(rt->core().counters.finishes, finishes + 1);
    // A state change rebuilds in the next frame.
    rt->set_state([](Counter& c) { c.builds = 7; });
    EXPECT_TRUE(rt->core().state_changed);
    rt->frame(1.0 / 60);
    EXPECT_EQ(rt->core().counters.measures, measures + 1);
    EXPECT_EQ(rt->state().builds, 7);
}

TEST(FrameStep, SubStepsEndOnDueTimersAndTheWallClockNeverSubSteps) {
    struct Case {
        const char* name;
        std::vector<double> timers;
        double dt;
        std::vector<double> ticks;
    };
    // A sub-step ends at the next due timer but lasts at least 0.016667 s, unless the frame ends
    // sooner. A timer at 0.005 is therefore served at 0.016667, and so are timers at 0.010 and
    // 0.014 together. With 0.010 and 0.030, the second is only 0.013333 s past the first stop, so
    // that step is stretched to 0.033334, and the frame's end at 0.05 cuts the last one slightly
    // short.
    const Case cases[] = {
        {"one timer inside the frame", {0.005}, 0.05, {0.016667, 0.05}},
        {"a timer at the frame's end", {0.05}, 0.05, {0.05}},
        {"two timers before the shortest step", {0.010, 0.014}, 0.05, {0.016667, 0.05}},
        {"two timers in two sub-steps", {0.010, 0.030}, 0.05, {0.016667, 0.033334, 0.05}},
        {"no timer", {}, 0.05, {0.05}},
    };
    for (const Case& c : cases) {
        auto rt = make_runtime();
        record_ticks(*rt);
        // Timers are absolute times on the runtime's clock, which starts at 0 here, and they are
        // listed in rising order.
        rt->core().timers = c.timers;
        rt->frame(c.dt);
        ASSERT_EQ(rt->state().ticks.size(), c.ticks.size()) << c.name;
        for (std::size_t i = 0; i < c.ticks.size(); ++i)
            EXPECT_NEAR(rt->state().ticks[i], c.ticks[i], 1e-9) << c.name << " step " << i;
        EXPECT_TRUE(rt->core().timers.empty()) << c.name;
    }
    // On the wall clock a frame is one step whatever is due, and the clock is read each step.
    auto rt = make_runtime();
    record_ticks(*rt);
    rt->core().now = &counting_now;
    // With the origin at the epoch, the counting clock reads as 1.5 s. The tick is therefore at
    // 1.5, whatever step is passed to frame.
    rt->core().clock_origin = std::chrono::steady_clock::time_point{};
    rt->core().timers = {0.005, 0.03};
    wall_reads = 0;
    rt->frame(0.05);
    EXPECT_EQ(rt->state().ticks, (std::vector<double>{1.5}));
    EXPECT_EQ(wall_reads, 1);
}

TEST(FrameStep, AZeroFrameHandlesInputWithoutMovingTime) {
    auto rt = make_runtime();
    rt->core().time = 2.0;
    // The empty view has no element called "row"; the action is taken off the queue all the same.
    rt->core().actions.push(action::Hover{"row", true});
    rt->frame(0);
    EXPECT_EQ(rt->core().time, 2.0);
    EXPECT_TRUE(rt->core().actions.empty());
}

TEST(FrameStep, AWindowFocusBeforeTheFirstTreeMeasuresBeforeTheDrain) {
    // The tick hook reports a change, so the settle decision flushes once more either way.
    for (const bool focus : {false, true}) {
        auto rt = make_runtime();
        rt->set_tick_hook([](Counter&, el_tx::Tx&, double) { return true; });
        if (focus)
            rt->core().actions.push(action::WindowFocus{true});
        rt->frame(0);
        // One measure in both runs comes with the change the hook reports. A focus action that
        // arrives when there is no tree yet needs one measured before it can be handled, which
        // makes two.
        EXPECT_EQ(rt->core().counters.measures, focus ? 2u : 1u) << focus;
    }
}

// A file drag heard in the step it comes in, whether or not the state changed beside it: it
// goes to what the user saw under the pointer, as a press does, and the flush before it keeps
// the node list current.
TEST(FrameStep, AFileDragBesideAStateChangeIsHeardInTheStepItComesIn) {
    const struct {
        const char* name;
        bool changed;
        bool drop; // a drop, else the drag coming over the zone
        std::vector<std::string> heard;
    } cases[] = {
        {"over the zone", false, false, {"in"}},
        {"over the zone beside a state change", true, false, {"in"}},
        {"a drop", false, true, {"took 1"}},
        {"a drop beside a state change", true, true, {"took 1"}},
    };
    for (const auto& c : cases) {
        auto rt = Runtime<Counter>::make(
            Counter{},
            [](const Counter&, cx::Cx&) {
                el::El zone = el::el().key("zone").width(100).height(60);
                // The handler helpers take the element and give it back, so it is moved in and
                // assigned again; both handlers end up on the same zone.
                zone = el::on_drop<Counter>(
                    std::move(zone), [](Counter& s, const std::vector<std::string>& paths, el_tx::Tx&) {
                        s.drops.push_back("took " + std::to_string(paths.size()));
                    });
                zone = el::on_drop_hover<Counter>(std::move(zone), [](Counter& s, bool entered, el_tx::Tx&) {
                    s.drops.push_back(entered ? "in" : "out");
                });
                return el::el().key("root").width(400).height(300).child(std::move(zone));
            },
            400, 300, 1);
        // The first frame puts the zone on screen, so that the point 10, 10 used below has
        // something to land on.
        rt->frame(0);
        // The state is changed before the drag arrives and no frame runs in between, so a single
        // step meets both.
        if (c.changed)
            rt->set_state([](Counter& s) { ++s.builds; });
        if (c.drop)
            drop_dispatch::file_drop(rt->core(), {"/tmp/a"}, std::array<float, 2>{10, 10});
        else
            drop_dispatch::file_drag_enter(rt->core(), {"/tmp/a"}, std::array<float, 2>{10, 10});
        rt->frame(0);
        EXPECT_EQ(rt->state().drops, c.heard) << c.name;
        EXPECT_TRUE(rt->core().actions.empty()) << c.name;
    }
}

TEST(FrameStep, APopupWaitingDuringADragSendsOneLastDragAndLetsThePointerGo) {
    for (const bool popup : {false, true}) {
        auto rt = make_runtime();
        rt->frame(0);
        RuntimeCore& c = rt->core();
        // The node is put into the list by hand. Nothing asks for a rebuild in the next frame, so
        // it is still there when the step looks for the dragged key.
        Node n;
        n.key = "card";
        n.stamp = 9;
        el::Handlers handlers;
        handlers.on_drag =
            el::make_handler<Counter, el::DragSig>([](Counter&, el::DragRecord&, el_tx::Tx&) {});
        n.handlers = base::make_rc<el::Handlers>(std::move(handlers));
        c.nodes.push_back(std::move(n));
        // The stamp 9 ties the node to its painted rectangle and scale. Left edge 10, top edge 20
        // and scale 2 are what turn the pointer into the element's own point.
        c.paint.screen_rects[9] = {10, 20, 110, 70};
        c.paint.screen_scales[9] = 2;
        c.pointer.x = 50;
        c.pointer.y = 40;
        c.pointer.inside = true;
        c.pointer.last_x = 48;
        c.pointer.last_y = 38;
        c.pointer.drag.payload_key = "card";
        c.pointer.drag.drop_target = DropMark{"bin", true};
        c.pointer.hover.key = "card";
        if (popup)
            c.popups.push_back(base::make_rc<popup_menu::Request>());
        rt->frame(0);
        if (!popup) {
            // Without a popup the step must leave the drag alone: nothing is queued, and the
            // pointer keeps its place and payload.
            EXPECT_TRUE(c.actions.empty());
            EXPECT_TRUE(c.pointer.inside);
            EXPECT_EQ(c.pointer.drag.payload_key, "card");
            continue;
        }
        // The last drag is still queued after the frame, so its handler has yet to hear it.
        ASSERT_EQ(c.actions.size(), 1u);
        const auto& drag = std::get<action::Drag>(c.actions.entries()[0].action);
        EXPECT_EQ(drag.key, "card");
        EXPECT_FLOAT_EQ(drag.point.x, 20); // (50 - 10) / 2
        // The same sum down the other axis: (40 - 20) / 2.
        EXPECT_FLOAT_EQ(drag.point.y, 10);
        // The payload, drop target, inside flag and hover all have to go, or the drag would carry
        // on behind the popup.
        EXPECT_FALSE(c.pointer.drag.payload_key);
        EXPECT_FALSE(c.pointer.drag.drop_target);
        EXPECT_FALSE(c.pointer.inside);
        EXPECT_FALSE(c.pointer.hover.key);
    }
}

// The step that shows a rebuilt list leaves the list it replaced to be freed later: by the
// next step that rebuilds nothing, so no window keeps two lists while it is idle.
TEST(FrameStep, TheListARebuildReplacedIsFreedByTheNextStepThatRebuildsNothing) {
    auto rt = Runtime<Counter>::make(
        Counter{},
        [](const Counter&, cx::Cx&) { return el::col().child(el::el().key("a")).child(el::el().key("b")); },
        400, 300, 1);
    rt->frame(0);
    // Raising the flag by hand forces a rebuild although the tree comes out the same.
    rt->core().state_changed = true;
    rt->frame(0.25);
    EXPECT_EQ(rt->core().counters.measures, 2u);
    // Three nodes: the column and its two children.
    EXPECT_EQ(rt->core().previous_nodes.size(), 3u) << "the replaced list waits";
    rt->frame(0.25);
    EXPECT_EQ(rt->core().counters.measures, 2u);
    EXPECT_TRUE(rt->core().previous_nodes.empty());
}

TEST(FrameStep, TimeScaleZeroKeepsNoAnimationSource) {
    auto rt = make_runtime();
    rt->frame(0);
    // Sources are marked as running by hand, so that the zero after the frame shows the step
    // cleared them.
    rt->core().anim.bits = 0x3ff;
    rt->core().time_scale = 0;
    EXPECT_FALSE(rt->frame(0.1));
    EXPECT_EQ(rt->core().anim.bits, 0);
}

TEST(FrameStep, AWakeAfterEqualToAPendingTimerAddsNoTimer) {
    auto rt = make_runtime();
    rt->core().time = 0.5;
    rt->core().timers = {1.0, 2.0};
    // From time 0.5, the first wake falls at 1.0, where a timer already waits, and adds nothing.
    // The second falls at 1.5 and goes between the other two, which keeps the list in rising
    // order.
    rt->core().tx.wake_after(0, 500'000'000);
    rt->core().tx.wake_after(1, 0);
    rt->frame(0);
    EXPECT_EQ(rt->core().timers, (std::vector<double>{1.0, 1.5, 2.0}));
}

TEST(FrameStep, NoteEventFormatsOnlyForASink) {
    auto rt = make_runtime();
    RuntimeCore& c = rt->core();
    // The text is made by a function so that it costs nothing when nobody listens: with logging
    // off it is not called and the format count stays at 0.
    note_event(c, [] { return std::string("pointer Down"); });
    EXPECT_EQ(c.counters.note_formats, 0u);
    EXPECT_TRUE(c.event_log.empty());
    c.log_events = true;
    note_event(c, [] { return std::string("pointer Down"); });
    EXPECT_EQ(c.counters.note_formats, 1u);
    EXPECT_EQ(c.event_log, (event_log::EventLog{"pointer Down"}));
    EXPECT_TRUE(c.trace_notes.empty());
}

TEST(FrameStep, ABrokenStepStops) {
    auto rt = make_runtime();
    // Each death check runs its statement in a child process and matches the text against what it
    // wrote to standard error, so the same runtime can serve the second check. A step that is not
    // a number and a negative first argument must each end the process.
    EXPECT_DEATH(rt->frame(std::numeric_limits<double>::quiet_NaN()), "frame step");
    EXPECT_DEATH(rt->frame_split(-1, 0.1), "catch-up");
}

} // namespace
} // namespace quarn::runtime

/*
 * Feeds made-up pointer polls and button presses to a PanelInput and checks what it reports and
 * remembers. A press queues a click and may start a capture; each poll then compares a snapshot of
 * the pointer with the remembered state to decide on click-through, moves and the end of a
 * capture. Mode and regions settle which points the panel takes, except that a capture overrides
 * them. That state carries over from call to call, so the order of calls within a test matters.
 * The last test covers fades, where a generation number tells whether an ending fade is still the
 * current one.
 */
#include <gtest/gtest.h>

#include "quarn/quarn/window/panel_input.hpp"

namespace quarn::window::panel {
namespace {

using namespace std::chrono_literals;

// Builds a poll of a 300 by 200 panel. The last argument says whether the window is letting clicks
// through at that moment.
PollInput at(Instant now, Pos p, bool left_down = false, bool ignoring = false) {
    PollInput in;
    in.local = p;
    in.left_down = left_down;
    in.width = 300;
    in.height = 200;
    in.now = now;
    in.ignoring = ignoring;
    return in;
}

TEST(PanelInput, ModesRegionsAndTheirEdges) {
    // Only Legacy depends on the flag. Regions comes back unchanged.
    EXPECT_EQ(resolve(InputMode::Legacy, true), InputMode::All);
    EXPECT_EQ(resolve(InputMode::Legacy, false), InputMode::None);
    EXPECT_EQ(resolve(InputMode::Regions, false), InputMode::Regions);
    EXPECT_EQ(name(InputMode::Regions), "Regions");

    PanelInput in;
    in.input_mode = InputMode::Regions;
    // Left, top, right, bottom, not a width and height: otherwise the region would reach x = 60
    // and hold (50, 20).
    in.regions = {{10, 10, 50, 30}};
    struct Case {
        Pos p;
        bool taken;
    };
    const Case cases[] = {
        {{10, 10}, true},    {{49.9f, 29.9f}, true}, {{50, 20}, false}, // the right edge is outside
        {{20, 30}, false},                                              // and the bottom edge
        {{9.9f, 20}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(in.takes(c.p), c.taken) << c.p.x << "," << c.p.y;
    in.input_mode = InputMode::None;
    EXPECT_FALSE(in.takes({20, 20}));
    in.input_mode = InputMode::All;
    // No bounds are checked in this mode, so even a point far from the panel is taken.
    EXPECT_TRUE(in.takes({500, 500}));
}

TEST(PanelInput, ClickThroughFlipsOnlyWhenItMustAndPressesCapture) {
    PanelInput in;
    in.input_mode = InputMode::Regions;
    in.regions = {{0, 0, 100, 100}};
    const Instant t0{};
    // The answer has a value only when the window's present state is wrong. The same point with
    // click-through already off gives none, which spares a needless switch.
    EXPECT_EQ(poll(in, at(t0, {50, 50}, false, true)).ignore, false); // over a region: take clicks
    EXPECT_EQ(poll(in, at(t0, {50, 50}, false, false)).ignore, std::nullopt);
    EXPECT_EQ(poll(in, at(t0, {150, 50}, false, false)).ignore, true); // beside it: let them through

    EXPECT_FALSE(press(in, {150, 50}, true));
    EXPECT_TRUE(in.clicks.empty());
    EXPECT_TRUE(press(in, {50, 50}, true));
    EXPECT_TRUE(in.captured);
    // Captured, the panel keeps taking the pointer outside its regions, for the drag.
    EXPECT_EQ(poll(in, at(t0, {150, 50}, true, true)).ignore, false);
    // Outside the region, yet taken because of the capture, so the press that began it gets its
    // matching release.
    EXPECT_TRUE(press(in, {150, 50}, false));
    ASSERT_EQ(in.clicks.size(), 2u);
    EXPECT_FALSE(in.clicks.back().down);
}

TEST(PanelInput, AReleaseNeverHeardEndsTheCaptureAfterItsGrace) {
    struct Case {
        bool release_queued;
        std::chrono::milliseconds grace;
    };
    // A release still waiting in clicks stretches the grace from 100 ms to 2000 ms, giving it time
    // to be handled normally.
    for (const Case& c : {Case{false, 100ms}, Case{true, 2000ms}}) {
        PanelInput in;
        in.input_mode = InputMode::All;
        press(in, {5, 5}, true);
        if (c.release_queued)
            in.clicks.push_back({5, false, 5});
        const Instant t0 = Instant{} + 1s;
        poll(in, at(t0, {40, 60}));                 // the button is up: noticed here
        poll(in, at(t0 + c.grace - 1ms, {41, 60})); // still waiting
        EXPECT_TRUE(in.captured);
        // The grace runs from the first poll that saw the button up. When it ends, the queued
        // clicks are dropped and pending_release takes over.
        poll(in, at(t0 + c.grace, {42, 60}));
        EXPECT_FALSE(in.captured);
        EXPECT_TRUE(in.clicks.empty());
        EXPECT_EQ(in.pending_release, (Pos{40, 60})); // where the release was first noticed
        EXPECT_FALSE(in.release_noticed);
    }
    // The button held down again clears what was noticed.
    PanelInput in;
    press(in, {5, 5}, true);
    poll(in, at(Instant{}, {1, 1}));
    // Without this poll the one at 120 ms would be past the 100 ms grace. With it, the wait starts
    // afresh at 120 ms and the capture holds.
    poll(in, at(Instant{} + 50ms, {1, 1}, true));
    poll(in, at(Instant{} + 120ms, {1, 1}));
    EXPECT_TRUE(in.captured);
}

TEST(PanelInput, MovesAreReportedInsideOrWhileCaptured) {
    PanelInput in;
    in.input_mode = InputMode::None;
    const Instant t0{};
    // Moves are tracked even in a mode that takes no clicks.
    EXPECT_FALSE(poll(in, at(t0, {-5, 10})).moved); // outside, and was outside
    EXPECT_TRUE(poll(in, at(t0, {5, 10})).moved);
    EXPECT_FALSE(poll(in, at(t0, {5, 10})).moved);  // same place
    EXPECT_TRUE(poll(in, at(t0, {300, 10})).moved); // leaving is reported once (x = width is out)
    EXPECT_FALSE(in.inside);
    EXPECT_FALSE(poll(in, at(t0, {310, 10})).moved);
    EXPECT_EQ(in.pending_move, (Pos{300, 10}));

    in.track_screen = true;
    // Outside the panel, and it was outside before, so the move is reported only because the
    // pointer came onto another screen.
    PollInput p = at(t0, {400, 10});
    p.screen_under = 2;
    PollResult r = poll(in, p);
    EXPECT_TRUE(r.screen_changed);
    EXPECT_TRUE(r.moved);
    EXPECT_EQ(in.screen, 2u);

    in.cursor = 3;
    EXPECT_TRUE(monitors_needed(in, true, false));
    EXPECT_FALSE(monitors_needed(in, false, true));
    // The same arguments give true before the reset and false after it, so the need comes from
    // state that hiding clears.
    EXPECT_TRUE(reset_on_hide(in));
    EXPECT_FALSE(in.last_position);
    EXPECT_FALSE(monitors_needed(in, true, false));
}

TEST(PanelFade, ANewerShowOrHideVoidsAnOlderFadesEnd) {
    Visibility v;
    bool fading = true;
    v.generation = 1; // a hide fading out with generation 1
    v.visible = true;
    v.generation = 2; // then a show
    // The show raised the generation to 2, so the end of fade 1 is stale. It returns nothing and
    // changes neither flag. Otherwise the old hide would take down a window that was just shown.
    EXPECT_FALSE(fade_completed(v, fading, 1, true, true));
    EXPECT_TRUE(v.visible);
    EXPECT_TRUE(fading);
    auto end = fade_completed(v, fading, 2, true, true);
    ASSERT_TRUE(end);
    EXPECT_TRUE(end->order_out);
    EXPECT_TRUE(end->readable);
    EXPECT_FALSE(v.visible);
    EXPECT_FALSE(fading);
}

} // namespace
} // namespace quarn::window::panel

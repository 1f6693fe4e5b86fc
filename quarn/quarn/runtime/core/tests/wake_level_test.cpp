/*
 * Checks the decisions a window makes between frames: whether pending work forces a draw before
 * the tick, which level follows the tick, and whether a frame has work to carry out. Most cases
 * start from a default PendingWork and change one thing, so a failure points at a single cause.
 */
#include "quarn/quarn/runtime/core/wake_level.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::frame {
namespace {

TEST(WakeLevel, EachPendingCauseDrawsNow) {
    struct Case {
        const char* name;
        // A member pointer lets one loop raise each flag alone. The live wake and wake handle rows
        // work without further setup because live_wake_option is true by default.
        bool PendingWork::*flag;
    };
    const Case cases[] = {
        {"another frame", &PendingWork::another_frame},
        {"state changed", &PendingWork::state_changed},
        {"handler requests", &PendingWork::handler_requests},
        {"image aspect", &PendingWork::image_aspect},
        {"actions", &PendingWork::actions},
        {"forced relayout", &PendingWork::forced_relayout},
        {"scene wake", &PendingWork::scene_wake},
        {"frame request", &PendingWork::frame_request},
        {"hover delays", &PendingWork::hover_delays},
        {"out-of-band events", &PendingWork::out_of_band_events},
        {"drag end", &PendingWork::drag_end},
        {"live wake", &PendingWork::live_wake},
        {"wake handle", &PendingWork::handle_pending},
        {"native surfaces", &PendingWork::drew_surfaces},
    };
    // With nothing pending and no timers there is no draw, so each true below comes from the flag
    // that was raised.
    EXPECT_FALSE(must_draw(PendingWork{}, {}, 1.0));
    for (const Case& c : cases) {
        PendingWork w;
        w.*c.flag = true;
        EXPECT_TRUE(must_draw(w, {}, 1.0)) << c.name;
    }
}

TEST(WakeLevel, LiveBytesCountOnlyWithTheOption) {
    PendingWork w;
    w.live_wake_option = false;
    w.live_wake = true;
    w.handle_pending = true;
    EXPECT_FALSE(must_draw(w, {}, 0.0));
}

TEST(WakeLevel, DeadlinesDrawOnlyOnceDue) {
    struct Case {
        std::optional<double> tooltip;
        std::vector<double> timers;
        double time;
        bool want;
    };
    // The two kinds of deadline work in opposite directions: a tooltip wake forces drawing while
    // it is still ahead, a timer once it has come. For the tooltip at 1.0000005, 1.0 + 1e-6 is
    // already past it, so it no longer counts. Timers get no such margin: 1.0000001 is not due at
    // 1.0.
    const Case cases[] = {
        {1.1, {}, 1.0, true},  {1.0000005, {}, 1.0, false}, // within a microsecond: passed
        {1.0, {}, 1.0, false}, {std::nullopt, {1.0, 3.0}, 1.0, true}, {std::nullopt, {1.0000001}, 1.0, false},
    };
    for (const Case& c : cases) {
        PendingWork w;
        w.tooltip_wake = c.tooltip;
        EXPECT_EQ(must_draw(w, c.timers, c.time), c.want) << c.time << " " << c.tooltip.value_or(-1);
    }
}

TEST(WakeLevel, AfterTheTick) {
    struct Case {
        const char* name;
        bool ticked;
        std::vector<Delay> wake_after;
        bool frame_request;
        WakeLevel want;
    };
    // Only a delay of exactly zero asks for a frame soon, wherever it stands in the list; a single
    // nanosecond, {0, 1}, leaves the level at Idle.
    const Case cases[] = {
        {"nothing", false, {}, false, WakeLevel::Idle},
        {"lone zero delay", false, {{0, 0}}, false, WakeLevel::Soon},
        {"zero among others", false, {{1, 0}, {0, 0}}, false, WakeLevel::Soon},
        {"only later delays", false, {{0, 1}}, false, WakeLevel::Idle},
        {"frame request", false, {}, true, WakeLevel::Soon},
        {"tick changed something", true, {}, false, WakeLevel::Soon},
    };
    for (const Case& c : cases)
        EXPECT_EQ(level_after_tick(c.ticked, c.wake_after, c.frame_request), c.want) << c.name;
}

// Hover delays and a scene wake make must_draw true but do not count here, so the two functions
// must not be used in place of each other.
TEST(WakeLevel, NeedsFrameOnlyForWorkAFrameCarriesOut) {
    PendingWork w;
    w.hover_delays = true;
    w.scene_wake = true;
    EXPECT_FALSE(needs_frame(w));
    w.image_aspect = true;
    EXPECT_TRUE(needs_frame(w));
}

} // namespace
} // namespace quarn::runtime::frame

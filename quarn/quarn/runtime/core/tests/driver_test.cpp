/*
 * Checks how frame_split cuts one frame into steps when a timer or the scene wake falls due inside
 * it. A scripted Fake stands in for the runtime: the driver asks it for its clock and next
 * deadline and calls step for each piece, while the fake logs the arguments, the clock afterwards
 * and the actions handled. The table compares that log with the pieces wanted. The other tests pin
 * which deadline next_deadline picks, down to the sign of zero, and that unusable frame lengths or
 * catch-up amounts end the process.
 */
#include "quarn/quarn/runtime/core/driver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "quarn/quarn/runtime/core/timers.hpp"

namespace quarn::runtime::frame {
namespace {

// A runtime reduced to what the driver sees: a virtual or wall clock, timers whose firing
// queues an action, a scene wake, and an action queue each step handles.
struct Fake final : Stepped {
    // One logged call: its three arguments, the clock once the step has moved it, and the actions
    // that were already queued when the step began.
    struct Step {
        double total, catch_up, dt, end;
        std::vector<std::string> handled;
    };
    // When set, step leaves `now` alone, which is why the wall clock case expects an end of 0
    // after a 0.05 step.
    bool wall = false;
    double now = 0;
    std::vector<double> timers;
    std::optional<double> scene_wake;
    std::vector<std::string> actions, held;
    std::vector<Step> steps;

    bool wall_clock() const override { return wall; }
    double time() const override { return now; }
    std::optional<double> next_deadline() const override { return frame::next_deadline(timers, scene_wake); }
    bool step(double total, double catch_up, double dt) override {
        if (!wall)
            now += total;
        // The drain runs before the timers: what a timer's handler queues is handled by the
        // next step.
        steps.push_back({total, catch_up, dt, now, std::exchange(actions, {})});
        // The comparison includes equality, so a timer at 0.05 fires in the step that ends at
        // 0.05. Its action is queued after the drain above and so is missing from that step's
        // `handled`.
        for (const double t : timers)
            if (t <= now)
                actions.push_back("timer " + std::to_string(t));
        // Fired timers have to leave the list here, or the next step would queue their actions
        // again.
        drop_due(timers, now);
        if (scene_wake && *scene_wake <= now)
            scene_wake.reset();
        return !timers.empty();
    }
    // Moves queued input out of the steps' reach. It overwrites `held`, so a second hold before a
    // release would lose the first one's input.
    void hold_input() override { held = std::exchange(actions, {}); }
    // Appends the held input behind whatever the timers queued meanwhile, which puts "timer
    // 0.005000" ahead of "key" in the last step.
    void release_input() override {
        actions.insert(actions.end(), held.begin(), held.end());
        held.clear();
    }
};

TEST(FrameDriver, CutsFramesAtDueDeadlines) {
    struct Case {
        const char* name;
        std::vector<double> timers;
        std::optional<double> scene_wake;
        double catch_up, dt;
        bool wall;
        std::vector<Fake::Step> want; // `handled` lists what each step handled
    };
    // The shortest sub-step is 0.016667. A timer at 0.005 is therefore reached by a 0.016667 step,
    // leaving 0.033333, while a wake at 0.02 lies beyond that minimum and is cut exactly. With
    // timers at 0.010 and 0.030, the second is only 0.013333 past the first cut, so another
    // minimum step ends at 0.033334 and 0.016666 remains. Catch-up of 0.02 with dt 0.03 fills the
    // first step with 0.016667 of catch-up and no dt; the second takes the other 0.003333 and all
    // of dt.
    const Case cases[] = {
        {"a timer 5 ms in: the shortest sub-step first; its action before the held input",
         {0.005},
         {},
         0,
         0.05,
         false,
         {{0.016667, 0, 0.016667, 0.016667, {}}, {0.033333, 0, 0.033333, 0.05, {"timer 0.005000", "key"}}}},
        {"a timer at the frame's end: one step",
         {0.05},
         {},
         0,
         0.05,
         false,
         {{0.05, 0, 0.05, 0.05, {"key"}}}},
        {"two timers inside the shortest sub-step fire together",
         {0.010, 0.014},
         {},
         0,
         0.05,
         false,
         {{0.016667, 0, 0.016667, 0.016667, {}},
          {0.033333, 0, 0.033333, 0.05, {"timer 0.010000", "timer 0.014000", "key"}}}},
        {"two timers further apart: two sub-steps",
         {0.010, 0.030},
         {},
         0,
         0.05,
         false,
         {{0.016667, 0, 0.016667, 0.016667, {}},
          {0.016667, 0, 0.016667, 0.033334, {"timer 0.010000"}},
          {0.016666, 0, 0.016666, 0.05, {"timer 0.030000", "key"}}}},
        {"a scene wake cuts like a timer",
         {},
         0.02,
         0,
         0.05,
         false,
         {{0.02, 0, 0.02, 0.02, {}}, {0.03, 0, 0.03, 0.05, {"key"}}}},
        {"catch-up spent on the earliest sub-steps",
         {0.005},
         {},
         0.02,
         0.03,
         false,
         {{0.016667, 0.016667, 0, 0.016667, {}},
          {0.033333, 0.003333, 0.03, 0.05, {"timer 0.005000", "key"}}}},
        {"a zero frame handles input, time stands", {}, {}, 0, 0, false, {{0, 0, 0, 0, {"key"}}}},
        {"a deadline past the frame: one step", {0.2}, {}, 0, 0.05, false, {{0.05, 0, 0.05, 0.05, {"key"}}}},
        {"the wall clock never sub-steps",
         {-1.0, 0.005, 0.03},
         {},
         0,
         0.05,
         true,
         {{0.05, 0, 0.05, 0, {"key"}}}},
    };
    for (const Case& c : cases) {
        Fake f;
        f.timers = c.timers;
        f.scene_wake = c.scene_wake;
        f.wall = c.wall;
        f.actions = {"key"};
        frame_split(f, c.catch_up, c.dt);
        // The loop below indexes the logged steps by the wanted count, so a mismatch has to end
        // the test here.
        ASSERT_EQ(f.steps.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const Fake::Step &got = f.steps[i], &want = c.want[i];
            // The tolerance absorbs rounding in the split but still tells 0.016667 from 0.016666.
            EXPECT_NEAR(got.total, want.total, 1e-9) << c.name << " step " << i;
            EXPECT_NEAR(got.catch_up, want.catch_up, 1e-9) << c.name << " step " << i;
            EXPECT_NEAR(got.dt, want.dt, 1e-9) << c.name << " step " << i;
            EXPECT_NEAR(got.end, want.end, 1e-9) << c.name << " step " << i;
            EXPECT_EQ(got.handled, want.handled) << c.name << " step " << i;
        }
    }
}

// 0.0 and -0.0 compare equal, so only the sign bit shows which one was picked. The negative zero
// must win whether it is the timer or the scene wake.
TEST(FrameDriver, NextDeadlineUsesTheTotalOrder) {
    EXPECT_EQ(next_deadline({}, std::nullopt), std::nullopt);
    EXPECT_EQ(next_deadline(std::vector<double>{0.5}, 0.25), 0.25);
    EXPECT_EQ(next_deadline(std::vector<double>{0.25}, 0.5), 0.25);
    EXPECT_TRUE(std::signbit(*next_deadline(std::vector<double>{0.0}, -0.0)));
    EXPECT_TRUE(std::signbit(*next_deadline(std::vector<double>{-0.0}, 0.0)));
}

// Each death check runs its call in a child process, so one Fake can serve all four. Zero is not
// among the rejected lengths: the table above has a zero frame.
TEST(FrameDriverDeathTest, BrokenStepsStop) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Fake f;
    EXPECT_DEATH(frame_split(f, 0, nan), "frame step");
    EXPECT_DEATH(frame_split(f, 0, -0.01), "frame step");
    EXPECT_DEATH(frame_split(f, inf, 0.01), "catch-up");
    EXPECT_DEATH(frame_split(f, nan, 0.01), "catch-up");
}

} // namespace
} // namespace quarn::runtime::frame

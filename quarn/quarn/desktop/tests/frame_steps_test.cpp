// The CPU half of a desktop frame: which events a frame routes, the steps each window gets, and
// the state log after them.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "placed_window.hpp"
#include "quarn/quarn/desktop/frame_steps.hpp"

namespace {

using namespace quarn;
using desktop::Rect;
using desktop_fixture::Placed;
namespace kind = tooling::kind;

// Drives FrameSteps by hand, without a GPU, and reads the results from three places: the step
// lengths each Placed window recorded, the stack's active flag and the shared state log. Frames
// are numbered from 0 and last a sixtieth of a second. The second test's frames build on one
// another, since the windows' remaining busy steps and their last logged states carry over from
// frame to frame.
constexpr double DT = 1.0 / 60;

// The stack owns the windows; the pointers only look into it and are valid as long as it lives.
struct Desk {
    Placed* main;
    Placed* busy;
    Placed* hidden;
    desktop::WindowStack stack;
};

Desk desk() {
    auto main = std::make_unique<Placed>("main", Rect{0, 0, 300, 200});
    auto busy = std::make_unique<Placed>("busy", Rect{320, 0, 100, 100});
    auto hidden = std::make_unique<Placed>("hidden", Rect{0, 0, 50, 50}, false);
    // Taken before the moves below empty the owners. Moving a unique_ptr leaves the window itself
    // where it is.
    Placed *m = main.get(), *b = busy.get(), *h = hidden.get();
    std::vector<std::unique_ptr<desktop::DesktopWindow>> list;
    list.push_back(std::move(main));
    list.push_back(std::move(busy));
    list.push_back(std::move(hidden));
    return {m, b, h, desktop::WindowStack(std::move(list), {0, 0}, 2)};
}

tooling::Ev focus(bool focused, double time) { return {tooling::ev::Point{}, kind::Focus{focused}, time}; }
tooling::Ev mark(double time) { return {tooling::ev::Point{}, kind::Mark{"m"}, time}; }

TEST(FrameSteps, AScriptStartingAtZeroMeetsWindowsAlreadyStepped) {
    struct Case {
        const char* what;
        std::vector<tooling::Ev> events;
        std::size_t steps_before;
    };
    // Only the focus event at 0 brings the early step: the second case also has a mark at 0 and
    // gets none.
    for (const Case& c : {Case{"at 0, after a mark", {mark(0), focus(true, 0)}, 1},
                          Case{"later", {mark(0), focus(true, 0.5)}, 0}, Case{"none", {}, 0}}) {
        Desk d = desk();
        const virtual_desktop::VirtualDesktop vd;
        auto shared = std::make_shared<desktop::SharedStateLog>();
        desktop::WindowStateLog log(shared);
        desktop::FrameSteps steps(d.stack, {vd}, c.events, log);
        // No frame is run, so every step counted below comes from start().
        steps.start();
        EXPECT_EQ(d.main->steps.size(), c.steps_before) << c.what;
        EXPECT_EQ(d.hidden->steps.size(), c.steps_before) << c.what << ": hidden windows step too";
    }
}

TEST(FrameSteps, EventsStepsAndTheLogFrameByFrame) {
    Desk d = desk();
    const virtual_desktop::VirtualDesktop vd;
    auto shared = std::make_shared<desktop::SharedStateLog>();
    desktop::WindowStateLog log(shared);
    // Two frames' time written as a decimal lands in frame 2, not 3.
    const std::vector<tooling::Ev> events = {focus(false, 0.0333333333), focus(true, 0.25)};
    // The second event, at 0.25, belongs to frame 15, so the three frames run here never reach it.
    desktop::FrameSteps steps(d.stack, {vd}, events, log);
    int routed = 0;
    steps.routed = [&](const tooling::Ev&) { ++routed; };

    d.busy->busy = 20;
    d.hidden->busy = 20;
    ASSERT_TRUE(steps.frame(0, DT).ok());
    // Frame 0 steps by 0 although DT is passed; frame 1 is the first to step by DT.
    EXPECT_EQ(d.main->steps, std::vector<double>{0});
    // Each step uses up one request, so 20 falls to 11 here, to 2 after frame 1 and to 0 in frame
    // 2.
    EXPECT_EQ(d.busy->steps.size(), 9u) << "its own step, then 8 more of length 0";
    EXPECT_EQ(d.hidden->steps.size(), 1u) << "a hidden window has no extra steps";
    EXPECT_EQ(shared->entries.size(), 3u) << "every window's first state";

    ASSERT_TRUE(steps.frame(1, DT).ok());
    EXPECT_EQ(d.main->steps, (std::vector<double>{0, DT}));
    EXPECT_TRUE(d.stack.active);
    EXPECT_EQ(routed, 0);
    EXPECT_EQ(d.busy->steps.size(), 18u) << "8 extra again";

    // Empties only the shared list. The log keeps each window's last state separately, so
    // unchanged windows are not logged again and the one entry left is the change of focus.
    shared->entries.clear();
    ASSERT_TRUE(steps.frame(2, DT).ok());
    EXPECT_FALSE(d.stack.active);
    EXPECT_EQ(routed, 1);
    ASSERT_EQ(shared->entries.size(), 1u) << "the key window lost the focus";
    EXPECT_EQ(shared->entries[0].t, 2 * DT);
    EXPECT_FALSE(shared->entries[0].focused);
    EXPECT_EQ(d.busy->steps.size(), 20u) << "its own step, then the one extra it still asked for";
}

} // namespace

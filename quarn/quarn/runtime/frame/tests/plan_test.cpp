// The frame step's decisions, apart from the step: what the facts gathered at each moment
// make it do.

#include "quarn/quarn/runtime/frame/plan.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace quarn::runtime::step_plan_test {

using namespace quarn::runtime::step_plan;

// One row of a table: the facts handed to decide and the whole plan it must return. Plans are
// compared entire, so a field left out of the expected plan is checked too, against its default.
struct Case {
    const char* name;
    Facts facts;
    Plan plan;
};

// Stamps the moment onto the facts last, so a row names only the facts that differ from their
// defaults and cannot carry a moment of its own.
Facts at(Moment m, Facts f = {}) {
    f.moment = m;
    return f;
}

// At this moment only a state change or a handled action causes a flush, and each such flush
// carries the DRAIN reason besides its own. Answered reads and queries, aspect ratios and window
// changes give an empty plan here.
TEST(StepPlan, BeforeInputThatReadsTheLayout) {
    const Moment m = Moment::BeforeLayoutInput;
    // A forced relayout shows the split between the two moments: alone it leaves the plan empty,
    // while beside a state change it turns animation off but adds no FORCED reason. The last row
    // has gathered no reasons, so DRAIN stands alone, and its cause stays the default Change
    // although a tree was applied before.
    const Case cases[] = {
        {"nothing changed: no flush", at(m), {}},
        {"the state changed",
         at(m, {.state_changed = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::DRAIN | reason::STATE}}},
        {"an action handled before carries its reasons",
         at(m, {.handled = true, .gathered = reason::HOOKS | reason::HANDLED}),
         {.flush = Flush::Rebuild, .reasons = {reason::DRAIN | reason::HOOKS | reason::HANDLED}}},
        {"a forced relayout alone waits for the settle point", at(m, {.forced_relayout = true}), {}},
        {"a forced relayout with a change rebuilds without animation",
         at(m, {.state_changed = true, .forced_relayout = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::DRAIN | reason::STATE}, .animation = Animation::Off}},
        {"reads and queries wait for the settle point",
         at(m, {.answered = true, .reads_answered = true, .image_aspect = true, .window_change = true}),
         {}},
        {"an applied tree makes a flush here no idle one",
         at(m, {.handled = true, .applied_before = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::DRAIN}}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(decide(c.facts), c.plan) << c.name;
}

// Here the facts that had to wait cause a flush too, and DRAIN is no longer among the reasons.
// Besides the flush, the rows fix two separate choices: whether the calm count restarts or goes
// on, and whether the rebuild counts as idle.
TEST(StepPlan, TheSettlePoint) {
    const Moment m = Moment::Settle;
    // The plan for reads answered with nothing else going on: it counts towards calm and is idle.
    // The later rows change one fact at a time against it: a scroll restarts the count, and
    // without an earlier tree the cause is no longer idle.
    const Plan idle_reads{
        .flush = Flush::Rebuild, .reasons = {reason::READS}, .calm = Calm::Count, .cause = Cause::Idle};
    // The calm count goes on only for answered reads or queries while no scroll moves; the other
    // flushes restart it. An aspect ratio on its own limits layout motion, and aspect_mode picks
    // FrameTracksOnly over NoLayoutMotion. With a state change beside it, that limit is gone and
    // the reasons hold both STATE and ASPECT.
    const Case cases[] = {
        {"nothing happened", at(m, {.applied_before = true}), {}},
        {"the state changed",
         at(m, {.state_changed = true, .applied_before = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::STATE}, .calm = Calm::Restart}},
        {"handled by the hooks and the drain",
         at(m, {.handled = true, .gathered = reason::HOOKS | reason::HANDLED, .applied_before = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::HOOKS | reason::HANDLED}, .calm = Calm::Restart}},
        {"a list scrolled past its rows",
         at(m, {.window_change = true, .applied_before = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::WINDOW}, .calm = Calm::Restart, .cause = Cause::Idle}},
        {"a forced relayout",
         at(m, {.forced_relayout = true, .applied_before = true}),
         {.flush = Flush::Rebuild,
          .reasons = {reason::FORCED},
          .calm = Calm::Restart,
          .animation = Animation::Off,
          .cause = Cause::Idle}},
        {"only an aspect ratio: no layout motion",
         at(m, {.image_aspect = true, .applied_before = true}),
         {.flush = Flush::Rebuild,
          .reasons = {reason::ASPECT},
          .calm = Calm::Restart,
          .layout = Layout::NoLayoutMotion,
          .cause = Cause::Idle}},
        {"only an aspect ratio, frame tracks follow it",
         at(m, {.image_aspect = true, .aspect_mode = true, .applied_before = true}),
         {.flush = Flush::Rebuild,
          .reasons = {reason::ASPECT},
          .calm = Calm::Restart,
          .layout = Layout::FrameTracksOnly,
          .cause = Cause::Idle}},
        {"an aspect ratio beside a change rebuilds in full",
         at(m, {.state_changed = true, .image_aspect = true, .aspect_mode = true, .applied_before = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::STATE | reason::ASPECT}, .calm = Calm::Restart}},
        {"reads answered while nothing moves are counted",
         at(m, {.reads_answered = true, .applied_before = true}), idle_reads},
        {"a query answered is no idle rebuild",
         at(m, {.answered = true, .applied_before = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::ANSWERED}, .calm = Calm::Count}},
        {"reads answered during a scroll restart the count",
         at(m, {.reads_answered = true, .scroll_moving = true, .applied_before = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::READS}, .calm = Calm::Restart, .cause = Cause::Idle}},
        {"a scroll alone restarts the count and builds nothing",
         at(m, {.scroll_moving = true}),
         {.calm = Calm::Restart}},
        {"before the first tree no rebuild is idle",
         at(m, {.reads_answered = true}),
         {.flush = Flush::Rebuild, .reasons = {reason::READS}, .calm = Calm::Count}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide(c.facts), c.plan) << c.name;
}

// With the clock running, any one of the five sources of further work is enough to ask for a
// frame. With it stopped, live data and motion no longer count, but rows to mount and a video
// still do.
TEST(StepPlan, TheEndAsksForAnotherFrame) {
    const Moment m = Moment::End;
    const Plan frame{.next = Next::Frame};
    const Plan rest{};
    // A stopped clock drops the sources whether or not another frame follows, so the two stopped
    // plans differ only in next.
    const Plan stopped_rest{.sources = Sources::Drop};
    const Plan stopped_frame{.next = Next::Frame, .sources = Sources::Drop};
    // The rows that leave clock_runs out expect the sources to be kept, so they also pin its
    // default as running.
    const Case cases[] = {
        {"nothing moves", at(m), rest},
        {"motion", at(m, {.motion_more = true}), frame},
        {"live data", at(m, {.live_more = true}), frame},
        {"hover", at(m, {.hover_more = true}), frame},
        {"rows to mount", at(m, {.rows_more = true}), frame},
        {"a video", at(m, {.video_more = true}), frame},
        {"motion with the clock stopped",
         at(m, {.live_more = true, .motion_more = true, .clock_runs = false}), stopped_rest},
        {"rows to mount with the clock stopped", at(m, {.rows_more = true, .clock_runs = false}),
         stopped_frame},
        {"a video with the clock stopped", at(m, {.video_more = true, .clock_runs = false}), stopped_frame},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide(c.facts), c.plan) << c.name;
}

// The printed form spells out the fields left unset, so it also shows the defaults that the tables
// above rely on: calm Keep, animation AsAsked, cause Change, next Rest and sources Keep.
TEST(StepPlan, PlansPrintByName) {
    std::ostringstream os;
    // The flags are joined with a bitwise or, which keeps no order, so "state|drain" comes from
    // the printer's own order and not from the order written here.
    os << Plan{.flush = Flush::Rebuild,
               .reasons = {reason::STATE | reason::DRAIN},
               .layout = Layout::FrameTracksOnly};
    EXPECT_EQ(os.str(),
              "{flush Rebuild, reasons state|drain, calm Keep, layout FrameTracksOnly, animation AsAsked, "
              "cause Change, next Rest, sources Keep}");
    // Empties the stream, or the next comparison would still see the first plan's text.
    os.str("");
    // 0x0201 is bit 0 and bit 9. Bit 0 prints as hooks, while bit 9 has no name and prints by its
    // number, so an unknown reason still shows up in a message. An empty set prints as none.
    os << Reasons{} << " " << Reasons{0x0201} << " " << Moment::End;
    EXPECT_EQ(os.str(), "none hooks|bit9 End");
}

} // namespace quarn::runtime::step_plan_test

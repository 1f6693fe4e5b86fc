/*
 * Checks the two passes that keep looping motion steady while clocks change.
 * apply_node_time_scales multiplies each node's own scale by its parent's, stores the product in
 * the scene, and moves loop and word reveal starts along with a rebased node clock.
 * compensate_clock_drift adds up how far the position lags behind the time and moves loop starts
 * back once the lag is large enough. Both work in place on the fixture's scene and clocks, and the
 * scales list or drift state carries over from one call to the next.
 */
#include "quarn/quarn/runtime/core/loop_clock.hpp"

#include <gtest/gtest.h>

namespace quarn::runtime::frame {
namespace {

using quarn_motion::looping::LoopPattern;
using quarn_motion::looping::LoopSpec;
using quarn_motion::looping::LoopTrack;
using quarn_motion::scene::NodeSpec;

struct Fixture {
    quarn_motion::scene::Scene scene;
    LoopClocks clocks;

    // Files the scene node, its loop and its word reveals under the same id, which is how the
    // passes find what belongs to a node.
    void add(std::uint64_t id, LoopPattern pattern = LoopPattern::spin()) {
        scene.insert_delayed(id, NodeSpec{}, false, 0);
        clocks.loops.emplace(id, LoopTrack(LoopSpec{pattern, 2.0, 0.0}, 0.0));
        clocks.word_reveals[id] = {{0, 0.25}, {3, 0.5}};
    }
};

TEST(LoopClock, EffectiveScaleIsOwnTimesParent) {
    Fixture f;
    for (std::uint64_t id : {1, 2, 3})
        f.add(id);
    // The first field is the parent's index in this list, not its id. Node 2 gets 0.5 * 2 = 1, and
    // node 3, whose parent is entry 1, gets 3 * 1 = 3.
    const std::vector<ScaleNode> nodes{{std::nullopt, 1, 2.0f}, {0, 2, 0.5f}, {1, 3, 3.0f}};
    std::vector<float> scales;
    apply_node_time_scales(nodes, scales, false, f.scene, f.clocks);
    EXPECT_EQ(scales, (std::vector<float>{2.0f, 1.0f, 3.0f}));
    EXPECT_EQ(f.scene.store.node_time_scale(1), 2.0f);
    EXPECT_EQ(f.scene.store.node_time_scale(2), 1.0f);
    EXPECT_EQ(f.scene.store.node_time_scale(3), 3.0f);

    // Entries already listed keep their scales; the pass starts after them.
    std::vector<float> kept{4.0f};
    // Children multiply by the listed scale of their parent: the kept 4 gives 0.5 * 4 = 2, then 3
    // * 2 = 6.
    apply_node_time_scales(nodes, kept, false, f.scene, f.clocks);
    EXPECT_EQ(kept, (std::vector<float>{4.0f, 2.0f, 6.0f}));
}

TEST(LoopClock, RescaledNodeKeepsItsLoopPhaseAndWordReveals) {
    Fixture f;
    f.add(1);
    f.add(2);
    std::vector<float> scales;
    apply_node_time_scales(std::vector<ScaleNode>{{std::nullopt, 1, 2.0f}, {0, 2, 1.0f}}, scales, false,
                           f.scene, f.clocks);
    f.scene.set_time(1.0);
    // Held by reference, so the phase read after the rescale uses the start as the pass left it.
    const auto& loop = f.clocks.loops.at(2);
    const double before_time = f.scene.store.node_time(2);
    const double phase = loop.phase(before_time);
    const double word_lead = f.clocks.word_reveals.at(2)[1].start - before_time;

    // Without the clear, both entries would count as done and the new scale of node 2 would not be
    // applied.
    scales.clear();
    apply_node_time_scales(std::vector<ScaleNode>{{std::nullopt, 1, 2.0f}, {0, 2, 0.5f}}, scales, false,
                           f.scene, f.clocks);
    EXPECT_EQ(scales[1], 1.0f);
    const double after_time = f.scene.store.node_time(2);
    EXPECT_NE(after_time, before_time); // the clock was rebased
    EXPECT_DOUBLE_EQ(loop.phase(after_time), phase);
    EXPECT_DOUBLE_EQ(f.clocks.word_reveals.at(2)[1].start - after_time, word_lead);
}

TEST(LoopClock, AppendedLeavingNodeTakesItsParentsScale) {
    Fixture f;
    f.add(1);
    f.add(2);
    std::vector<float> scales;
    const std::vector<ScaleNode> nodes{{std::nullopt, 1, 2.0f}, {0, 2, 3.0f}, {0, 99, 3.0f}};
    apply_node_time_scales(std::span(nodes).first(1), scales, false, f.scene, f.clocks);
    // Node 1 is already listed, so the flag affects only the two appended nodes. They take the
    // parent's 2 as it is; their own 3 is ignored, where the normal pass would give 6.
    apply_node_time_scales(nodes, scales, true, f.scene, f.clocks);
    EXPECT_EQ(scales, (std::vector<float>{2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(f.scene.store.node_time_scale(2), 2.0f);
    EXPECT_FALSE(f.scene.contains(99)); // not in the scene: no clock made for it
    EXPECT_EQ(f.scene.store.node_time_scale(99), 1.0f);
}

TEST(LoopClock, DriftShiftsLoopsOncePastAThirtiethOfASecond) {
    struct Step {
        double time, position;
        double drift_after;
        double start_shift; // how far the spin's start moved back, per unit of node scale
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The lag is the time passed minus the position moved. In the second case 0.02 stays below
    // 1/30, then 0.02 more makes 0.04, which is shifted whole and resets the drift. In the third
    // the position runs 0.9 ahead, is clamped to -1/30, and the next lag of 0.1 leaves 0.1 - 1/30
    // to shift.
    const Case cases[] = {
        {"0.1 s behind in one frame", {{1.0, 1.0, 0, 0}, {1.2, 1.1, 0, 0.1}}},
        {"0.02 s only accumulates", {{1.0, 1.0, 0, 0}, {1.1, 1.08, 0.02, 0}, {1.2, 1.16, 0, 0.04}}},
        {"never below -1/30", {{1.0, 1.0, 0, 0}, {1.1, 2.0, -1.0 / 30, 0}, {1.2, 2.0, 0, 0.1 - 1.0 / 30}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.add(1);
        f.add(2, LoopPattern::sequence_of({}, 1.0));
        // At half scale the spin's start moves by half the lag, 0.05 for 0.1 s. The sequence loop
        // on node 2 must not move at all.
        f.scene.store.set_node_time_scale(1, 0.5f);
        DriftState state;
        for (const Step& s : c.steps) {
            const double spin = f.clocks.loops.at(1).start, sequence = f.clocks.loops.at(2).start;
            compensate_clock_drift(state, s.time, 1.0f, s.position, f.scene.store, f.clocks);
            EXPECT_NEAR(state.drift, s.drift_after, 1e-12) << c.name << " at " << s.time;
            EXPECT_NEAR(spin - f.clocks.loops.at(1).start, s.start_shift * 0.5, 1e-12)
                << c.name << " at " << s.time;
            EXPECT_EQ(f.clocks.loops.at(2).start, sequence) << c.name;
        }
    }
}

// A full second passes while the position stands still, yet at scale 0 this is no lag.
TEST(LoopClock, PausedMotionDoesNotDrift) {
    Fixture f;
    f.add(1);
    DriftState state;
    compensate_clock_drift(state, 1.0, 0.0f, 0.5, f.scene.store, f.clocks);
    compensate_clock_drift(state, 2.0, 0.0f, 0.5, f.scene.store, f.clocks);
    EXPECT_EQ(state.drift, 0.0);
}

// The pass resumes after the scales already listed, so a list longer than the nodes breaks its
// precondition and ends the process.
TEST(LoopClockDeathTest, MoreScalesThanNodesStops) {
    Fixture f;
    std::vector<float> scales{1.0f, 1.0f};
    const std::vector<ScaleNode> nodes{{std::nullopt, 1, 1.0f}};
    EXPECT_DEATH(apply_node_time_scales(nodes, scales, false, f.scene, f.clocks), "more time scales");
}

} // namespace
} // namespace quarn::runtime::frame

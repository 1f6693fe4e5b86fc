// The motion scene: node table, snapping, frame bookkeeping, removal timing, sampling and
// the scene's answers for absent and quietly mounted nodes.

#include "quarn/motion/scene/scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "quarn/motion/scene/props.hpp"

namespace {

using namespace quarn_motion::scene;
using quarn_motion::transition::Transition;
using quarn_motion::value::Rect;

NodeSpec spec_at(Rect r, std::optional<NodeId> parent = std::nullopt) {
    // A child's rect is relative to its parent: x = 5 under a parent at 10.3 is sampled near 15.3.
    // With no parent given, the node is a root.
    NodeSpec s;
    s.parent = parent;
    s.rect = r;
    return s;
}

// Steps the scene one frame of 1/60 s.
struct Clock {
    // Held by reference, so the scene must outlive the clock.
    Scene& scene;
    double t = 0;
    FrameOutput step(double dt = 1.0 / 60) {
        t += dt;
        // The scene takes absolute time, and it must be set before the frame is asked for, or the
        // frame would be sampled at the previous time.
        scene.set_time(t);
        return scene.frame();
    }
};

TEST(SceneSnap, SnapsEdgesToOneSixtyFourthOfADevicePixel) {
    struct Case {
        Rect in;
        float scale;
        Rect want;
    };
    // At scale 2 the grid is 1/128. In the first case the left edge 0.3 is 38.4 steps and snaps to
    // 38, and the right edge 10.3 is 1318.4 steps and snaps to 1318, so the width stays 10. In the
    // third, the edges at -0.5 and 127.5 steps go to -1 and 128, which widens the rect by one
    // step.
    const Case cases[] = {
        {{0.3f, 0, 10, 10},
         2,
         {std::round(0.3f * 128) / 128, 0, std::round(10.3f * 128) / 128 - std::round(0.3f * 128) / 128, 10}},
        {{1.0f / 256, 0, 1, 1}, 2, {1.0f / 128, 0, 1, 1}}, // halves go away from zero
        {{-1.0f / 256, 0, 1, 1}, 2, {-1.0f / 128, 0, 1.0f + 1.0f / 128, 1}},
        {{5, 5, 20, 20}, 1, {5, 5, 20, 20}},
    };
    for (const Case& c : cases) {
        const Rect got = Scene::snap(c.in, c.scale);
        EXPECT_EQ(got, c.want) << c.in.x << " at scale " << c.scale;
        // The right edge must land where it would if snapped by itself. Snapping the width
        // separately could open gaps between rects that share an edge.
        EXPECT_EQ(got.x + got.width, std::round((c.in.x + c.in.width) * 64 * c.scale) / (64 * c.scale));
    }
}

TEST(Scene, PixelScaleIsAtLeastOneAndOnlyAChangeResamples) {
    Scene scene;
    Clock clock{scene};
    scene.insert_delayed(1, spec_at({0, 0, 10, 10}), false, 0);
    clock.step();
    // The scene starts at scale 2, and 0.5 is raised to 1, which is still a change. Setting 1
    // again afterwards changes nothing and must sample no node.
    scene.set_pixel_scale(0.5f);
    EXPECT_EQ(scene.pixel_scale(), 1.0f);
    EXPECT_EQ(clock.step().poses.size(), 1u); // 2.0 → 1.0 resnaps every node
    scene.set_pixel_scale(1.0f);
    EXPECT_TRUE(clock.step().poses.empty());
    scene.set_reduced_motion(false); // marks dirty even without a change
    EXPECT_EQ(clock.step().poses.size(), 1u);
}

TEST(Scene, StillNodeSamplesToItsRestRectOnceAndChildrenAreCarried) {
    Scene scene;
    Clock clock{scene};
    NodeSpec parent = spec_at({10.3f, 20, 100, 50});
    parent.opacity = 0.5f;
    scene.insert_delayed(1, parent, false, 0);
    scene.insert_delayed(2, spec_at({5, 5, 10, 10}, 1), false, 0);
    auto out = clock.step();
    ASSERT_EQ(out.poses.size(), 2u);
    // The parent's pose comes before its child's, and the indexes here rely on that order.
    const Pose& p = out.poses[0];
    EXPECT_EQ(p.id, 1u);
    EXPECT_EQ(p.rect, Scene::snap({10.3f, 20, 100, 50}, 2));
    EXPECT_EQ(p.opacity, 0.5f);
    EXPECT_EQ(p.scale_x, 1.0f);
    EXPECT_EQ(p.flags, POSE_CHANGED);
    const Pose& c = out.poses[1];
    EXPECT_EQ(c.parent, std::optional<NodeId>(1));
    EXPECT_EQ(c.flags, POSE_CARRIED); // sampled for its parent; no tracks of its own
    // The child's position is snapped after adding the parent's unsnapped 10.3, so rounding
    // doesn't build up from level to level.
    EXPECT_FLOAT_EQ(c.rect.x, Scene::snap({10.3f + 5, 0, 1, 1}, 2).x);
    EXPECT_FALSE(scene.rest(1));             // at rest: no target to report
    EXPECT_TRUE(clock.step().poses.empty()); // nothing moved, nothing sampled

    // Only the child changes: the parent is left alone.
    quarn_motion::scene::props::set(scene, 2, key::OPACITY, 9, 0.25f);
    out = clock.step();
    ASSERT_EQ(out.poses.size(), 1u);
    EXPECT_EQ(out.poses[0].id, 2u);
    EXPECT_EQ(out.poses[0].opacity, 0.25f);
}

TEST(Scene, RemovedIdsAreReportedByTheNextFrameOnly) {
    Scene scene;
    Clock clock{scene};
    scene.insert_delayed(1, spec_at({0, 0, 10, 10}), false, 0);
    // Nodes 1, 2 and 3 form a chain, so unmounting 1 has to reach a grandchild as well as a child.
    scene.insert_delayed(2, spec_at({0, 0, 5, 5}, 1), false, 0);
    scene.insert_delayed(3, spec_at({0, 0, 5, 5}, 2), false, 0);
    scene.insert_delayed(4, spec_at({0, 0, 10, 10}), false, 0);
    clock.step();
    scene.unmount(1); // takes 2 and 3 with it
    auto out = clock.step();
    std::vector<NodeId> removed(out.removed.begin(), out.removed.end());
    // Sorted because the test makes no demand on the order in which a subtree's ids are reported.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<NodeId>{1, 2, 3}));
    EXPECT_TRUE(clock.step().removed.empty());
    for (NodeId id : {1, 2, 3}) {
        EXPECT_FALSE(scene.contains(id));
        // An id that isn't in the scene answers with tag 3 and value 0 instead of stopping the
        // program.
        EXPECT_EQ(scene.phase(id), (PhaseInfo{3, 0}));
        EXPECT_FALSE(scene.presented(id));
        EXPECT_FALSE(scene.world(id));
        EXPECT_FALSE(scene.rest(id));
    }
    // Slots are reused most recently freed first.
    const auto before = *scene.slot(4);
    scene.insert_delayed(5, spec_at({0, 0, 1, 1}), false, 0);
    EXPECT_NE(*scene.slot(5), before);
    // Four nodes filled slots 0 to 3. A slot below 4 that isn't node 4's must therefore be one of
    // the three just freed, not a newly added one.
    EXPECT_LT(*scene.slot(5), 4u);
}

// Every id found leads to its own node, however often it was just looked up, while nodes leave,
// their slots are taken by others and ids come back.
TEST(Scene, AnIdFindsItsOwnSlotAcrossRemovalsAndReuse) {
    Scene scene;
    // Checks the id stored in the slot as well as the lookup's success, since a stale answer could
    // point at a slot that now belongs to another node.
    const auto holds = [&](NodeId id) {
        const auto s = scene.slot(id);
        return s && scene.node(*s).id == id;
    };
    scene.insert_delayed(1, spec_at({0, 0, 10, 10}), false, 0);
    scene.insert_delayed(2, spec_at({0, 0, 10, 10}), false, 0);
    // Looking up 1, then 2, then 1 again makes 1 the most recent answer just before it is
    // unmounted, which is when a remembered lookup would go stale.
    ASSERT_TRUE(holds(1) && holds(2) && holds(1));
    scene.unmount(1);
    EXPECT_FALSE(scene.slot(1)) << "a looked-up id gone";
    scene.insert_delayed(3, spec_at({0, 0, 10, 10}), false, 0); // takes the freed slot
    EXPECT_FALSE(scene.slot(1));
    EXPECT_TRUE(holds(3) && holds(2));
    scene.insert_delayed(1, spec_at({0, 0, 10, 10}), false, 0); // back, in another slot
    EXPECT_TRUE(holds(1) && holds(3) && holds(2));
    scene.unmount(3);
    scene.unmount(1);
    EXPECT_FALSE(scene.slot(3));
    EXPECT_FALSE(scene.slot(1));
    EXPECT_TRUE(holds(2));
}

TEST(Scene, AnExitThatEndsInsideAFrameIsReportedByThatFrame) {
    Scene scene;
    Clock clock{scene};
    scene.insert_delayed(1, spec_at({0, 0, 10, 10}), false, 0);
    clock.step();
    // Unlike unmount, remove lets the node play its exit first: it stays in the scene under tag 2
    // until the exit ends.
    scene.remove(1);
    EXPECT_EQ(scene.phase(1).tag, 2u);
    bool seen = false;
    // 120 frames are two seconds, a bound that keeps the test from looping forever if the exit
    // never ends.
    for (int i = 0; i < 120 && !seen; ++i) {
        const auto out = clock.step();
        // The report and the node's disappearance must fall in the same frame. In every frame
        // before it the node is still found.
        seen = out.removed.size() == 1 && out.removed[0] == 1;
        if (seen)
            EXPECT_FALSE(scene.contains(1));
        else
            EXPECT_TRUE(scene.contains(1));
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(clock.step().removed.empty());
}

TEST(Scene, QuietlyMountedNodeIsPresentWithoutAPresenceTrack) {
    Scene scene;
    Clock clock{scene};
    // The 0.2 delay has no effect on a quiet mount: the node counts as present (tag 1) at once and
    // nothing animates.
    scene.insert_delayed(9, spec_at({4, 4, 8, 8}), false, 0.2f);
    EXPECT_EQ(scene.phase(9), (PhaseInfo{1, 0}));
    EXPECT_FALSE(scene.store.find(9, key::PRESENCE));
    const auto out = clock.step();
    ASSERT_EQ(out.poses.size(), 1u);
    EXPECT_EQ(out.poses[0].opacity, 1.0f);
    EXPECT_FALSE(out.animating);
    EXPECT_EQ(scene.world(9), (Rect{4, 4, 8, 8}));
    EXPECT_FALSE(scene.rest(9));
}

TEST(Scene, BlurBelowOneSixtyFourthIsDroppedAndClipRevealInsetsOneEdge) {
    Scene scene;
    NodeSpec s = spec_at({0, 0, 200, 100});
    s.transition.enter.clip_edge = 0; // right
    s.transition.enter.clip_radius = 8;
    scene.insert_delayed(1, s, true, 0);
    // 0.01 lies under the cutoff of 1/64, about 0.0156, so the pose must carry neither the blur
    // nor its flag.
    quarn_motion::scene::props::set(scene, 1, key::BLUR, 9, 0.01f);
    // Hold presence at 0.5: the hidden look has clip 1, so half the width is clipped.
    quarn_motion::scene::props::set(scene, 1, key::PRESENCE, 7, 0.5f);
    // Poses can be sampled without calling frame first, so presence stays at exactly the 0.5 set
    // above.
    scene.present();
    const Pose p = *scene.presented(1);
    EXPECT_EQ(p.blur, 0.0f);
    // The node is 200 wide and half hidden at full clip, which gives 200 × 0.5 × 1 = 100. Edge 0,
    // the right one, is stored at inset index 2, so index 0 must stay zero.
    EXPECT_EQ(p.mask.inset[2], 100.0f);
    EXPECT_EQ(p.mask.radius[2], 8.0f);
    EXPECT_EQ(p.mask.inset[0], 0.0f);
    EXPECT_TRUE(p.flags & POSE_MASKED);
    EXPECT_FALSE(p.flags & POSE_BLURRED);
}

TEST(SceneDeath, BrokenInvariantsStop) {
    EXPECT_DEATH(
        {
            Scene scene;
            scene.insert_delayed(5, spec_at({0, 0, 1, 1}, 42), false, 0);
        },
        "insert NodeId\\(5\\): parent NodeId\\(42\\) isn't in the scene");
    // remove_now takes a slot, not an id, and an empty scene has no slot 3.
    EXPECT_DEATH(
        {
            Scene scene;
            scene.remove_now(3);
        },
        "scene slot outside the node table");
    // The first set makes scale a one-lane track, and a later two-lane value can't widen it.
    EXPECT_DEATH(
        {
            Scene scene;
            scene.insert_delayed(1, spec_at({0, 0, 1, 1}), false, 0);
            quarn_motion::scene::props::set(scene, 1, key::SCALE, 9, 2.0f);
            quarn_motion::scene::props::set(scene, 1, key::SCALE, 9, quarn_motion::value::Vec2{1, 1});
        },
        "property PropId\\(3\\) of NodeId\\(1\\) was created with 1 lanes, used with 2");
}

TEST(Scene, SamplingMatchesTheExactPoseWhileSomethingMoves) {
    Scene scene;
    Clock clock{scene};
    scene.insert_delayed(1, spec_at({0, 0, 100, 100}), false, 0);
    scene.insert_delayed(2, spec_at({10, 10, 20, 20}, 1), false, 0);
    clock.step();
    // Only node 1 gets a moving track. Its child has none but travels with it, so both nodes' four
    // edges are compared, which makes the 8 below.
    scene.set_frame_drawn(1, {50, 30, 140, 100}, LayoutAnim::springs(0.4f, 0.1f), {});
    for (int i = 0; i < 10; ++i) {
        clock.step();
        const SamplingError e = scene.sampling_error();
        EXPECT_EQ(e.edges, 8u);
        EXPECT_LT(e.error, 0.02f); // snapping only: 1/128 pixel per edge at most
    }
}

} // namespace

namespace {

TEST(ScenePoseFlags, CarriedNodesInheritTheAspectsRunningAbove) {
    Scene scene;
    Clock clock{scene};
    scene.insert_delayed(1, spec_at({0, 0, 100, 100}), false, 0);
    scene.insert_delayed(2, spec_at({10, 10, 50, 50}, 1), false, 0);
    scene.insert_delayed(3, spec_at({5, 5, 10, 10}, 2), false, 0);
    clock.step();
    props::spring_toward(scene, 1, key::OPACITY, 2, 0.5f, 0.3f, 0); // aspect 4 on the root
    props::spring_toward(scene, 2, key::OFFSET, 0, quarn_motion::value::Vec2{8, 0}, 0.3f, 0); // aspect 1
    const auto out = clock.step();
    ASSERT_EQ(out.poses.size(), 3u);
    struct Want {
        NodeId id;
        std::uint32_t flags;
    };
    // Node 1 runs opacity (4) itself. Node 2 runs offset (1) and inherits 4 from above. Node 3 has
    // no tracks, so it is only carried, with both bits gathered from its ancestors.
    const Want want[] = {
        {1, POSE_CHANGED | 4u << POSE_RUNNING_SHIFT},
        {2, POSE_CHANGED | POSE_CARRIED | 1u << POSE_RUNNING_SHIFT | 4u << POSE_CARRIED_SHIFT},
        {3, POSE_CARRIED | (4u | 1u) << POSE_CARRIED_SHIFT},
    };
    for (const Want& w : want) {
        const auto it =
            std::find_if(out.poses.begin(), out.poses.end(), [&](const Pose& p) { return p.id == w.id; });
        ASSERT_NE(it, out.poses.end());
        EXPECT_EQ(it->flags, w.flags) << w.id;
    }
}

TEST(SceneDeath, AFrameTrackNeedsFourLanes) {
    // Creating the two-lane frame track directly in the store is accepted; the program stops only
    // when a frame samples the node through it.
    EXPECT_DEATH(
        {
            Scene scene;
            scene.insert_delayed(1, spec_at({0, 0, 1, 1}), false, 0);
            const auto track = scene.store.ensure(1, key::FRAME, 0, std::array{1.0f, 2.0f}, 2);
            scene.store.set_raw(track, std::array{1.0f, 2.0f});
            scene.set_time(1);
            scene.frame(); // samples the node through its two-lane frame track
        },
        "a frame, radius or mask track needs 4 lanes");
}

} // namespace

// Presence: entering with a delay, leaving, coming back during an exit, and the poses that
// must not jump while that happens.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/motion/scene/props.hpp"
#include "quarn/motion/scene/scene.hpp"

namespace {

using namespace quarn_motion::scene;
using quarn_motion::transition::Half;
using quarn_motion::value::Rect;

// Drives one scene by hand. step moves time on and runs a frame, while pose_now looks at a node
// without moving time, so a pose before and after a call can be compared at the same instant.
struct PresenceFixture {
    Scene scene;
    double t = 0;
    // The new time must be set before the frame runs, or the frame would be worked out for the
    // previous time.
    FrameOutput step(double dt = 1.0 / 60) {
        t += dt;
        scene.set_time(t);
        return scene.frame();
    }
    // Both halves default to a plain fade, so a test that passes no Half sees nothing but opacity
    // change.
    void insert(NodeId id, bool animate, float delay = 0, std::optional<NodeId> parent = std::nullopt,
                Half enter = fade(), Half exit = fade()) {
        NodeSpec s;
        s.parent = parent;
        s.rect = {10, 20, 100, 40};
        s.transition.enter = enter;
        s.transition.exit = exit;
        scene.insert_delayed(id, s, animate, delay);
    }
    static Half fade() {
        Half h;
        h.opacity = 0;
        return h;
    }
    // Marking the node dirty makes present work out its pose again even though time stands still.
    // The id must be in the scene, since both the slot and the pose are dereferenced.
    Pose pose_now(NodeId id) {
        scene.mark_dirty(*scene.slot(id));
        scene.present();
        return *scene.presented(id);
    }
    // Presence runs from 0 to 1, so −1 stands for a node that has no such value.
    float presence(NodeId id) { return props::value<float>(scene, id, key::PRESENCE).value_or(-1); }
};

// Compares only what shows on screen. The phase is left out because it changes when a node starts
// to leave or comes back, while the look must not.
void expect_same_pose(const Pose& a, const Pose& b, float tol) {
    EXPECT_NEAR(a.opacity, b.opacity, tol);
    EXPECT_NEAR(a.scale_x, b.scale_x, tol);
    EXPECT_NEAR(a.rect.x, b.rect.x, tol);
    EXPECT_NEAR(a.rect.y, b.rect.y, tol);
    EXPECT_NEAR(a.rect.width, b.rect.width, tol);
    EXPECT_NEAR(a.rect.height, b.rect.height, tol);
}

TEST(Presence, EnterWaitsOutItsDelayThenSettlesPresent) {
    PresenceFixture f;
    f.insert(1, true, 0.1f);
    // Phase tags in these tests: 0 is entering, 1 is present, 2 is leaving.
    EXPECT_EQ(f.scene.phase(1).tag, 0u);
    // Five frames reach 5/60 ≈ 0.083, still short of the 0.1 delay. A frame without poses counts
    // as opacity 0. The longer step after the loop takes the time to about 0.183, past the delay.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f.step().poses.size() > 0 ? f.scene.presented(1)->opacity : 0.0f, 0.0f) << i;
    f.step(0.1);
    EXPECT_GT(f.scene.presented(1)->opacity, 0.0f);
    for (int i = 0; i < 60; ++i)
        f.step();
    EXPECT_EQ(f.scene.phase(1).tag, 1u);
    EXPECT_EQ(f.scene.presented(1)->opacity, 1.0f);
}

TEST(Presence, DelaysThatAreNotFiniteOrNegativeStartAtOnce) {
    // Taken literally, an infinite delay would never end. One frame is enough to show that the
    // entrance is already running.
    for (const float delay :
         {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), -3.0f}) {
        PresenceFixture f;
        f.insert(1, true, delay);
        f.step();
        EXPECT_GT(f.scene.presented(1)->opacity, 0.0f) << delay;
    }
}

TEST(Presence, ChildEntersOnItsOwnOnlyOnceItsParentIsHalfway) {
    struct Case {
        float parent_presence;
        std::uint32_t child_phase;
    };
    // With the parent at 0.3 the child is simply present and shares its parent's entrance; at 0.6
    // it plays one of its own. The parent's presence is set directly, so the test does not depend
    // on how fast the entrance runs.
    for (const Case c : {Case{0.3f, 1}, Case{0.6f, 0}}) {
        PresenceFixture f;
        f.insert(1, true);
        props::set(f.scene, 1, key::PRESENCE, 7, c.parent_presence);
        f.insert(2, true, 0, 1);
        EXPECT_EQ(f.scene.phase(2).tag, c.child_phase) << c.parent_presence;
    }
    PresenceFixture f; // under a leaving parent: present at once
    f.insert(1, false);
    f.scene.remove(1);
    f.insert(2, true, 0, 1);
    EXPECT_EQ(f.scene.phase(2).tag, 1u);
}

TEST(Presence, RemovingAnUnseenNodeDropsItAtOnceAndAVisibleOnePlaysItsExit) {
    PresenceFixture f;
    // While it waits, a node shows its hidden look. At opacity 0 there is nothing to fade out, so
    // remove drops it at once.
    f.insert(1, true, 1.0f); // waiting, hidden opacity 0
    f.step();
    f.scene.remove(1);
    EXPECT_FALSE(f.scene.contains(1));

    // This node waits at opacity 0.5 and can be seen, so dropping it would make it vanish
    // abruptly. It has to leave from exactly the pose it had.
    Half half_seen = PresenceFixture::fade();
    half_seen.opacity = 0.5f;
    f.insert(2, true, 1.0f, std::nullopt, half_seen);
    f.step();
    const Pose before = f.pose_now(2);
    EXPECT_EQ(before.opacity, 0.5f);
    f.scene.remove(2);
    EXPECT_EQ(f.scene.phase(2).tag, 2u);
    expect_same_pose(f.pose_now(2), before, 1e-5f);
}

// The two halves differ in scale and in the axis they move along. Going over to the exit half at
// presence 0.4 without correction would shift the node sideways and change its size in one frame.
TEST(Presence, RemovingMidEntranceKeepsThePoseContinuous) {
    Half enter = PresenceFixture::fade();
    enter.scale = 0.9f;
    enter.offset_y = 12;
    Half exit = PresenceFixture::fade();
    exit.scale = 1.1f;
    exit.offset_x = -30;
    PresenceFixture f;
    f.insert(1, true, 0, std::nullopt, enter, exit);
    props::set(f.scene, 1, key::PRESENCE, 7, 0.4f);
    const Pose before = f.pose_now(1);
    f.scene.remove(1);
    const Pose after = f.pose_now(1);
    expect_same_pose(after, before, 1e-4f);
    EXPECT_EQ(after.phase, 2u);
    // The pose has to carry the generation of the exit and not that of the entrance it replaced.
    EXPECT_EQ(after.phase_generation, f.scene.phase(1).generation);
}

TEST(Presence, ReinsertingDuringAnExitContinuesFromTheCurrentPose) {
    Half exit = PresenceFixture::fade();
    exit.offset_x = 40;
    PresenceFixture f;
    f.insert(1, false, 0, std::nullopt, PresenceFixture::fade(), exit);
    f.step();
    f.scene.remove(1);
    for (int i = 0; i < 6; ++i)
        f.step();
    const std::uint32_t leaving_generation = f.scene.phase(1).generation;
    const Pose before = f.pose_now(1);
    // Stops the test if the exit has made no visible progress, because the comparison after the
    // insert would then prove nothing.
    ASSERT_LT(before.opacity, 1.0f);
    // The id is still in the scene, so this insert turns the leaving node around and does not
    // start from the hidden look.
    f.insert(1, true, 0, std::nullopt, PresenceFixture::fade(), exit);
    EXPECT_EQ(f.scene.phase(1).tag, 0u);
    expect_same_pose(f.pose_now(1), before, 1e-3f);
    // The old exit's completion must not remove the node any more.
    for (int i = 0; i < 90; ++i)
        f.step();
    // The ninety frames, 1.5 in time, outlast what was left of the old exit as well as the new
    // entrance.
    EXPECT_TRUE(f.scene.contains(1));
    EXPECT_EQ(f.scene.phase(1).tag, 1u);
    EXPECT_EQ(f.scene.presented(1)->opacity, 1.0f);
    EXPECT_NE(f.scene.phase(1).generation, leaving_generation);

    // Without animation it comes back at once.
    f.scene.remove(1);
    f.step();
    f.insert(1, false);
    EXPECT_EQ(f.scene.phase(1).tag, 1u);
    EXPECT_EQ(f.presence(1), 1.0f);
}

TEST(Presence, AnExitFadesToNothingWhateverTheExitOpacity) {
    Half exit;
    exit.opacity = 1; // not used: leaving always ends at opacity 0
    PresenceFixture f;
    f.insert(1, false, 0, std::nullopt, PresenceFixture::fade(), exit);
    f.step();
    f.scene.remove(1);
    float last = 1;
    // The limit of 120 frames ends the loop even if the node never goes away; the check after it
    // then fails.
    for (int i = 0; i < 120 && f.scene.contains(1); ++i) {
        f.step();
        // The step may have removed the node, and there would be no pose left to read.
        if (f.scene.contains(1)) {
            EXPECT_LE(f.scene.presented(1)->opacity, last);
            last = f.scene.presented(1)->opacity;
        }
    }
    EXPECT_FALSE(f.scene.contains(1));
}

TEST(Presence, HiddenLookClampsScaleAndDropsBlurWhenTheHalfMoves) {
    struct Case {
        float scale;
        bool deep;
        float offset;
        float blur;
        float want_scale, want_blur;
    };
    // Scale is held between 0.9 and 1.1, or down to 0.5 with deep_scale, so 0.2 becomes 0.9 or
    // 0.5. Blur stops at 4, and an offset of 5 turns it off altogether.
    const Case cases[] = {
        {0.2f, false, 0, 2, 0.9f, 2},
        {0.2f, true, 0, 2, 0.5f, 2},
        {1.5f, false, 0, 9, 1.1f, 4},
        {1.0f, false, 5, 2, 1.0f, 0},
    };
    for (const Case& c : cases) {
        Half h;
        h.scale = c.scale;
        h.deep_scale = c.deep;
        h.offset_x = c.offset;
        h.blur = c.blur;
        const Look l = Look::hidden_from(h, false);
        EXPECT_EQ(l.scale, c.want_scale) << c.scale;
        EXPECT_EQ(l.blur, c.want_blur) << c.scale;
        // With the second argument true the look is that of leaving, and its opacity is 0 although
        // the half sets none.
        EXPECT_EQ(Look::hidden_from(h, true).opacity, 0.0f);
    }
}

TEST(Presence, OperationsThatDoNotApplyToThePhaseDoNothing) {
    PresenceFixture f;
    f.insert(1, true);
    f.scene.reenter(1); // entering
    EXPECT_EQ(f.scene.phase(1), (PhaseInfo{0, 0}));
    f.insert(2, false);
    f.scene.remove(2);
    // Keeps the generation as well as the tag. An exit that was started afresh would still have
    // tag 2, but not the same generation.
    const PhaseInfo leaving = f.scene.phase(2);
    f.scene.reenter(2);
    f.scene.enter_now(2);
    f.scene.land_waiting(2);
    quarn_motion::transition::Transition other;
    other.inert_while_leaving = true;
    f.scene.set_transition(2, other);
    EXPECT_EQ(f.scene.phase(2), leaving);
    EXPECT_TRUE(f.pose_now(2).interactive); // the transition was not replaced
    f.scene.remove(2);                      // already leaving
    EXPECT_EQ(f.scene.phase(2), leaving);
    // Unknown ids are ignored.
    f.scene.remove(77);
    f.scene.reenter(77);
    f.scene.unmount(77);
}

TEST(Presence, ReenterReplaysTheEntranceAndEnterNowFinishesIt) {
    PresenceFixture f;
    f.insert(1, false);
    f.step();
    // Only a node that is present can play its entrance again; it goes back to the hidden look
    // first.
    f.scene.reenter(1);
    EXPECT_EQ(f.scene.phase(1).tag, 0u);
    EXPECT_EQ(f.pose_now(1).opacity, 0.0f);
    f.scene.enter_now(1);
    EXPECT_EQ(f.scene.phase(1).tag, 1u);
    EXPECT_EQ(f.pose_now(1).opacity, 1.0f);

    // One step is far less than the 0.5 delay, so node 2 is still waiting. Node 3 has no delay and
    // has been entering for two frames when it gets the same call.
    f.insert(2, true, 0.5f);
    f.step();
    f.scene.land_waiting(2); // still waiting: lands
    EXPECT_EQ(f.scene.phase(2).tag, 1u);
    f.insert(3, true, 0);
    f.step();
    f.step();
    f.scene.land_waiting(3); // already showing: keeps entering
    EXPECT_EQ(f.scene.phase(3).tag, 0u);
}

TEST(Presence, ReducedMotionKeepsOnlyTheFade) {
    Half enter = PresenceFixture::fade();
    enter.scale = 0.9f;
    enter.offset_y = 20;
    enter.clip_edge = 3;
    PresenceFixture f;
    f.scene.set_reduced_motion(true);
    f.insert(1, true, 0, std::nullopt, enter);
    // Halfway in, the opacity is 0.5, while scale, position and mask already have their final
    // values: no 0.9 scale, no 20 offset and no clipping.
    props::set(f.scene, 1, key::PRESENCE, 7, 0.5f);
    const Pose p = f.pose_now(1);
    EXPECT_EQ(p.opacity, 0.5f);
    EXPECT_EQ(p.scale_x, 1.0f);
    EXPECT_EQ(p.rect.y, 20.0f);
    EXPECT_TRUE(p.mask.is_none());
}

TEST(Presence, InertWhileLeavingMakesTheExitNonInteractive) {
    PresenceFixture f;
    // Built by hand because the fixture's insert does not take inert_while_leaving.
    NodeSpec s;
    s.rect = {0, 0, 10, 10};
    s.transition.inert_while_leaving = true;
    f.scene.insert_delayed(1, s, false, 0);
    f.step();
    EXPECT_TRUE(f.scene.presented(1)->interactive);
    f.scene.remove(1);
    EXPECT_FALSE(f.pose_now(1).interactive);
}

} // namespace

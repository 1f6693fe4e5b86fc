// Typed property operations on scene nodes.

#include "quarn/motion/scene/props.hpp"

#include <gtest/gtest.h>

#include "quarn/motion/store/typed.hpp"
#include "quarn/motion/tests/traced_scene.hpp"

namespace {

using namespace quarn_motion::scene;
using quarn_motion::value::Rect;
using quarn_motion::value::SrgbColor;
using quarn_motion::value::Vec2;

// Node 1 rests at opacity 0.8 rather than 1, so a test can tell the node's own rest value from a
// default. It mounts without a presence track, so no entrance animation mixes with the property
// under test.
struct PropsFixture : TracedScene {
    PropsFixture() {
        NodeSpec s;
        s.rect = {10, 20, 30, 40};
        s.opacity = 0.8f;
        s.corners = {{3, 3, 3, 3}};
        s.fill = {1, 1, 1, 1};
        scene.insert_delayed(1, s, false, 0);
        step();
        // Drops whatever the mount and first step traced, so a later search of the text can match
        // only what the test itself caused.
        traced.clear();
    }
    // Dereferences the lookup unchecked, so call it only while node 1 is in the scene.
    std::uint32_t slot() { return *scene.slot(1); }
};

TEST(Props, SpringTowardTheRestValueRecordsAnIntentButCreatesNoTrack) {
    PropsFixture f;
    // The target 0.8 is already the rest value, so there is nothing to animate. The trace entry
    // must still appear, ending in opacity's aspect 4 and 0.3 s written as 300 milliseconds.
    props::spring_f32(f.scene, 1, key::OPACITY, 2, 0.8f, 0.3f, 0);
    EXPECT_FALSE(f.scene.store.find(1, key::OPACITY));
    f.step();
    // No pose this frame: the intent carries an empty rect.
    EXPECT_NE(f.traced.find("\"ai\":[[1,0,0,0,0,4,300]]"), std::string::npos) << f.traced;
}

TEST(Props, InstantSpringJumpsAndReportsZero) {
    PropsFixture f;
    props::spring_f32(f.scene, 1, key::OPACITY, 2, 0.2f, 1e-6f, 0);
    // The target is readable from the store straight after the call, before any step; the value is
    // only checked after one.
    EXPECT_EQ(quarn_motion::store::typed::target_f32(f.scene.store, 1, key::OPACITY), 0.2f);
    f.step();
    EXPECT_EQ(props::value_f32(f.scene, 1, key::OPACITY), 0.2f);
    // 1e-6 s is 0.001 ms, which the trace prints as duration 0 after aspect 4.
    EXPECT_NE(f.traced.find(",4,0]]"), std::string::npos) << f.traced;
    EXPECT_EQ(f.scene.presented(1)->opacity, 0.2f);
}

TEST(Props, SpringAnimatesFromTheRestValue) {
    PropsFixture f;
    props::spring_toward(f.scene, 1, key::FRAME, 0, Rect{50, 20, 30, 40}, 0.3f, 0);
    const auto track = f.scene.store.find(1, key::FRAME);
    ASSERT_TRUE(track);
    EXPECT_TRUE(f.scene.store.is_active(*track));
    // No time has passed since the spring started, so the value read is its starting point and not
    // the target x of 50.
    EXPECT_EQ(props::value_rect(f.scene, 1, key::FRAME), (Rect{10, 20, 30, 40})); // where it rested
    f.step();
    EXPECT_GT(f.scene.presented(1)->rect.x, 10.0f);
    // 3 is the frame key's aspect mask, as the aspects test below lists it. The check passes if
    // either of its two bits is marked as running.
    EXPECT_TRUE(f.scene.presented(1)->flags & (3u << POSE_RUNNING_SHIFT));
}

TEST(Props, RestValuesAndReads) {
    PropsFixture f;
    struct Case {
        PropKey key;
        std::optional<Vec2> want;
    };
    // Offset and scale have rest values that stand in when no track exists. Scroll, travel and
    // style key 64 have none, so reading them without a track gives an empty optional instead of
    // zeros.
    const Case cases[] = {
        {key::OFFSET, Vec2{0, 0}},   {key::SCALE, Vec2{1, 0}}, {key::SCROLL, std::nullopt},
        {key::TRAVEL, std::nullopt}, {64, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(props::value_vec2(f.scene, 1, c.key), c.want) << c.key;
    EXPECT_TRUE(props::rest_equals(f.scene, f.slot(), key::SCALE, Vec2{1, 0}));
    EXPECT_FALSE(props::rest_equals(f.scene, f.slot(), key::SCALE, Vec2{1, 1}));
    EXPECT_FALSE(props::rest_equals(f.scene, f.slot(), key::SCROLL, 0.0f)); // no rest value
    EXPECT_EQ(props::value_f32(f.scene, 1, key::OPACITY), 0.8f);
    EXPECT_FALSE(props::value_f32(f.scene, 2, key::OPACITY)); // absent node
    EXPECT_EQ(props::value_color(f.scene, 1, key::FILL)->a, 1.0f);
}

TEST(Props, StyleKeysKeepNoHandleButDirtyTheNode) {
    PropsFixture f;
    props::set(f.scene, 1, 64, 3, SrgbColor{1, 0, 0, 1});
    EXPECT_TRUE(f.scene.store.find(1, 64));
    for (const auto& h : f.scene.node(f.slot()).handles)
        EXPECT_FALSE(h);
    // The node holds no handle for key 64, yet setting it must still get the node sampled, or the
    // change would not reach a pose.
    EXPECT_EQ(f.step().poses.size(), 1u);
    EXPECT_TRUE(props::has_track(f.scene, f.slot(), 64));
}

TEST(Props, SetJumpsUnlessDedupeSeesTheSameTarget) {
    // The spring is already heading for 0.2 when the same 0.2 is set. Without dedupe the set ends
    // the spring and lands on 0.2; with dedupe it is ignored and the spring stays active.
    for (const bool dedupe : {false, true}) {
        PropsFixture f;
        props::spring_f32(f.scene, 1, key::OPACITY, 2, 0.2f, 0.3f, 0);
        f.step();
        f.scene.dedupe_targets = dedupe;
        props::set(f.scene, 1, key::OPACITY, 2, 0.2f);
        const auto track = *f.scene.store.find(1, key::OPACITY);
        EXPECT_EQ(f.scene.store.is_active(track), dedupe);
        if (!dedupe) {
            EXPECT_EQ(props::value_f32(f.scene, 1, key::OPACITY), 0.2f);
        }
    }
}

TEST(Props, KeyNamesAndAspects) {
    struct Case {
        PropKey key;
        const char* name;
        std::int32_t aspects;
    };
    // Aspects are bit masks, so scale's 18 is 16 + 2 and presence's 20 is 16 + 4. Keys 12 and 95
    // fall back to "custom". Names repeat, as keys 3 and 89 are both "scale", so a name alone
    // doesn't identify a key.
    const Case cases[] = {{0, "opacity", 4},
                          {1, "frame", 3},
                          {3, "scale", 18},
                          {10, "presence", 20},
                          {11, "travel", 3},
                          {12, "custom", 64},
                          {70, "shadow-color", 64},
                          {89, "scale", 64},
                          {94, "group-rest", 64},
                          {95, "custom", 64},
                          // The families' ends: traces print these numbers, and the goldens hold them.
                          {64, "fill-color", 64},
                          {68, "press-color", 64},
                          {69, "shadow-color", 64},
                          {72, "shadow-color", 64},
                          {73, "hover", 64},
                          {74, "press", 64},
                          {76, "gradient-color", 64},
                          {78, "border-bottom-color", 64},
                          {79, "press-scale", 64},
                          {80, "radial-color", 64},
                          {87, "radial-color", 64},
                          {88, "icon-turn", 64},
                          {90, "shadow", 64},
                          {93, "shadow", 64}};
    for (const Case& c : cases) {
        EXPECT_STREQ(props::name(c.key), c.name) << c.key;
        EXPECT_EQ(props::aspect_bits(c.key), c.aspects) << c.key;
    }
}

TEST(PropsDeath, ALaneCountOtherThanTheTracksStops) {
    // Setting a Vec2 creates the offset track with two lanes, and that count stays fixed, so the
    // one-lane transition must stop the program. The parentheses are escaped because the expected
    // message is a regular expression.
    EXPECT_DEATH(
        {
            PropsFixture f;
            props::set(f.scene, 1, key::OFFSET, 0, Vec2{1, 2});
            props::transition_f32(f.scene, 1, key::OFFSET, 0, props::spring_spec({0.3f, 0}), 1.0f);
        },
        "property PropId\\(2\\) of NodeId\\(1\\) was created with 2 lanes, used with 1");
}

} // namespace

namespace {

TEST(Props, ReadsOfAWiderTrackTakeItsFirstLanesAndVelocitiesComeFresh) {
    PropsFixture f;
    // Creates the six-lane track directly in the store, since the read must cope with more lanes
    // than it returns.
    const auto track = f.scene.store.ensure(1, 90, 9, std::array{1.f, 2.f, 3.f, 4.f, 5.f, 6.f}, 6);
    f.scene.store.set_raw(track, std::array{1.f, 2.f, 3.f, 4.f, 5.f, 6.f});
    EXPECT_EQ(props::value_vec2(f.scene, 1, 90), (Vec2{1, 2}));
    EXPECT_FALSE(props::velocity_vec2(f.scene, 1, key::TRAVEL));
    // The target lies right of and below the rest position (10, 20), so both velocity components
    // must come out positive after one step.
    f.scene.travel_to(1, {300, 300, 30, 40}, LayoutAnim::springs(0.3f, 0));
    f.step();
    const auto v = props::velocity_vec2(f.scene, 1, key::TRAVEL);
    ASSERT_TRUE(v);
    EXPECT_GT(v->x, 0.0f);
    EXPECT_GT(v->y, 0.0f);
}

} // namespace

namespace {

TEST(Props, AnimateF32UsesTheNodesSpecForTheClassAndSkipsWhatChangesNothing) {
    PropsFixture f;
    using quarn_motion::store::typed::target_f32;
    props::animate_f32(f.scene, 1, key::OPACITY, 3, 0.8f); // the rest value
    EXPECT_FALSE(f.scene.store.find(1, key::OPACITY));

    // Without a spec of its own the class springs with the node's transition: still moving
    // after one frame, starting from the rest value.
    props::animate_f32(f.scene, 1, key::OPACITY, 3, 0.2f);
    ASSERT_TRUE(f.scene.store.find(1, key::OPACITY));
    EXPECT_EQ(props::value_f32(f.scene, 1, key::OPACITY), 0.8f);
    f.step();
    // A value strictly between 0.8 and 0.2 shows a spring in flight, neither a jump nor a track
    // that stands still.
    const float mid = *props::value_f32(f.scene, 1, key::OPACITY);
    EXPECT_LT(mid, 0.8f);
    EXPECT_GT(mid, 0.2f);

    // A target within 0.001 of where the track heads changes nothing.
    props::animate_f32(f.scene, 1, key::OPACITY, 3, 0.2005f);
    EXPECT_EQ(target_f32(f.scene.store, 1, key::OPACITY), 0.2f);

    // A spec set for the class is used: an instant one lands at once.
    f.scene.set_class_motion(1, 3, props::spring_spec(quarn_motion::spring::INSTANT));
    props::animate_f32(f.scene, 1, key::OPACITY, 3, 0.5f);
    f.step();
    EXPECT_EQ(props::value_f32(f.scene, 1, key::OPACITY), 0.5f);
    // Other classes keep the transition's spring.
    EXPECT_EQ(f.scene.class_motion(1, 0),
              props::spring_spec(f.scene.node(f.slot()).transition.springs.enter));
}

TEST(Props, ReadyFromRestPairsAreForgottenWithTheirNode) {
    PropsFixture f;
    f.scene.mark_ready_from_rest(1, 88);
    // Marking the same pair twice is allowed, and a single removal of the node must forget it
    // completely.
    f.scene.mark_ready_from_rest(1, 88);
    f.scene.set_class_motion(1, 6, props::spring_spec(quarn_motion::spring::INSTANT));
    EXPECT_TRUE(f.scene.ready_from_rest(1, 88));
    EXPECT_FALSE(f.scene.ready_from_rest(1, 89));
    EXPECT_FALSE(f.scene.ready_from_rest(2, 88));
    f.scene.remove_now(f.slot());
    EXPECT_FALSE(f.scene.ready_from_rest(1, 88));
    // With the node gone, the class motion set above is gone too, and the answer is the default
    // transition's enter spring.
    EXPECT_EQ(f.scene.class_motion(1, 6),
              props::spring_spec(quarn_motion::transition::Transition{}.springs.enter));
}

} // namespace

/*
 * Drives an AnimationStore by hand and checks both the motion it yields and the bookkeeping behind
 * it. The tests that involve motion start from a fresh store, request a change, move the clock
 * with advance_time and then call tick; `value` and `changed` are as of the last tick, while
 * sample_lane and sample_track evaluate the curves directly. Expected numbers are worked out from
 * the curve: a lane's value is its target plus the offsets of its main curve and overlays, which
 * run down to zero. The tests read the store's arrays directly, so a change to its layout shows up
 * here even where the motion stays the same.
 */
#include "quarn/motion/store/store.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "quarn/motion/spring.hpp"
#include "quarn/motion/store/typed.hpp"
#include "quarn/motion/tests/motion_of.hpp"

namespace {

using namespace quarn_motion::store;
using quarn_motion::easing::Easing;
using quarn_motion::layer::Blend;
using quarn_motion::layer::CurveKind;
using quarn_motion::layer::Layer;
using quarn_motion::layer::MotionSpec;
using quarn_motion::layer::VelocityMode;
// Named here too: a test compiled in one unit with the scene's tests also sees scene::NONE.
using quarn_motion::store::NONE;
using quarn_motion::value::Rect;
using quarn_motion::value::Vec2;

using quarn_motion::test_support::motion_of;

// One-lane track of `node`, property 1, lane kind 9 (rest epsilon 1e-4), at `start`.
std::uint32_t scalar(AnimationStore& store, NodeId node, float start) {
    // An existing track keeps its value, so `start` counts only on the first call for a node.
    // Callers use the returned track index for per-lane arrays such as `value`, `target` and
    // `main` as well; that works while the tracks made earlier in the same store have one lane
    // each, so that track and lane numbers run alike.
    return store.ensure(node, 1, 9, std::array{start}, 1);
}

// Takes the spec by value because animate_raw may rewrite it; the caller's copy stays as it was.
// The result is true when a curve was started or queued, and false when the request inherits
// velocity and its targets are already the current ones.
bool animate(AnimationStore& store, std::uint32_t track, float to, MotionSpec spec) {
    return store.animate_raw(track, std::array{to}, spec);
}

TEST(Store, EnsureCreatesOnceAndReusesFreedIndices) {
    AnimationStore store;
    const std::uint32_t a = store.ensure(7, 1, 0, std::array{1.f, 2.f, 3.f, 4.f}, 4);
    // The second call finds the track and ignores the new start values, which is why lanes 0 and 3
    // still read 1 and 4 below.
    EXPECT_EQ(store.ensure(7, 1, 0, std::array{9.f, 9.f, 9.f, 9.f}, 4), a);
    EXPECT_EQ(store.values_of(store.handle(a))->size(), 4u);
    const auto values = *store.values_of(store.handle(a));
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[3], 4.0f);

    const TrackHandle before = store.handle(a);
    // Two steps: unlink_node takes the track out of the node's list, and free_track gives the
    // index back for reuse. When the index is handed out again its generation is one higher, so a
    // handle that pairs the index with the earlier generation no longer matches.
    store.unlink_node(7, a);
    store.free_track(a);
    EXPECT_FALSE(store.values_of(before));
    EXPECT_FALSE(store.find(7, 1));
    const std::uint32_t b = store.ensure(8, 2, 0, std::array{5.f, 6.f, 7.f, 8.f}, 4);
    EXPECT_EQ(b, a);
    EXPECT_EQ(store.handle(b).generation, before.generation + 1);
    EXPECT_FALSE(store.values_of(before));               // the old handle stays stale
    EXPECT_EQ(store.first_lane[b], store.first_lane[a]); // the lane run is reused too
    EXPECT_EQ((*store.values_of(store.handle(b)))[0], 5.0f);
}

// GoogleTest runs suites whose names end in DeathTest before the others. Each EXPECT_DEATH
// statement runs in a child process, so the store in this process is unchanged afterwards and can
// be used again. The expected messages are regular expressions, hence the escaped parentheses.
TEST(StoreDeathTest, LaneCountsAreChecked) {
    AnimationStore store;
    store.ensure(7, 1, 0, std::array{0.f, 0.f, 0.f, 0.f}, 4);
    EXPECT_DEATH(store.ensure(7, 1, 0, std::array{0.f, 0.f}, 2),
                 "property PropId\\(1\\) of NodeId\\(7\\) was created with 4 lanes, used with 2");
    store.ensure(42, 3, 0, std::array{0.f, 0.f}, 2);
    // A plain float counts as one lane, so the typed setter meets the same check as ensure.
    EXPECT_DEATH(store.set_value(42, 3, 0, 1.0f),
                 "property PropId\\(3\\) of NodeId\\(42\\) was created with 2 lanes, used with 1");
    // The array really holds 17 values, so neither call fails for lack of data, and node 9 is new,
    // so no earlier lane count can clash. Only the range check is left to stop 17 and 0.
    const std::array<float, 17> many{};
    EXPECT_DEATH(store.ensure(9, 1, 0, many, 17), "assertion failed: n > 0 && n <= MAX_LANES");
    EXPECT_DEATH(store.ensure(9, 1, 0, many, 0), "assertion failed: n > 0 && n <= MAX_LANES");
}

TEST(StoreDeathTest, ShortVelocityListStops) {
    AnimationStore store;
    const std::uint32_t t = store.ensure(1, 1, 9, std::array{0.f, 0.f}, 2);
    MotionSpec spec = motion_of(Layer::spring(0.3f, 0.0f));
    const std::array<float, 1> one{5.0f};
    // The targets cover both lanes but the velocities only the first, so the stop comes from
    // reading a velocity for lane 1.
    EXPECT_DEATH(store.animate_raw(t, std::array{1.f, 2.f}, spec, std::span<const float>(one)),
                 "index out of bounds");
}

TEST(Store, SetValueJumpsOnlyOnChange) {
    AnimationStore store;
    auto [h, changed] = store.set_value(3, 1, 0, Rect{10, 20, 30, 40});
    EXPECT_TRUE(changed);
    EXPECT_EQ(typed::current_rect(store, 3, 1), (Rect{10, 20, 30, 40}));
    store.tick();
    EXPECT_EQ(store.changed, (std::vector<TrackHandle>{h})); // a jump puts the track on the touched list

    // Writing the value the track already rests on must leave it off the touched list; otherwise a
    // caller that sets the same value every frame would keep reporting a change.
    std::tie(h, changed) = store.set_value(3, 1, 0, Rect{10, 20, 30, 40});
    EXPECT_FALSE(changed);
    store.tick();
    EXPECT_TRUE(store.changed.empty());
    EXPECT_TRUE(store.current_events().empty());

    // Jumping a moving track with a token reports the token replaced.
    store.animate_value(3, 1, 0, Rect{0, 0, 5, 5}, motion_of(Layer::spring(0.3f, 0.0f), 77));
    std::tie(h, changed) = store.set_value(3, 1, 0, Rect{1, 1, 1, 1});
    EXPECT_TRUE(changed);
    // The event is there before any tick: the jump itself records it. A Completed event names the
    // token and the node, here 77 and 3, and its finished flag of 0 tells a replaced motion from
    // one that ran to its end.
    ASSERT_EQ(store.events.size(), 1u);
    EXPECT_EQ(store.events[0], (StoreEvent{EventKind::Completed, 0, 1, 0, 0, 77, 3}));
    EXPECT_FALSE(store.is_active(h.index));
}

TEST(Store, FirstValueNeverAnimates) {
    AnimationStore store;
    // A property without a track has no value to start from, so the request places it straight at
    // 3, 4. Tests that want a typed value to move must therefore set it once first.
    const auto [h, changed] = store.animate_value(5, 2, 0, Vec2{3, 4}, motion_of(Layer::spring(0.3f, 0.0f)));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(store.is_active(h.index));
    EXPECT_EQ(typed::current_vec2(store, 5, 2), (Vec2{3, 4}));
    EXPECT_FALSE(typed::is_track_live(store, 5, 2));
    // Reading never creates a track: a missing property on a known node and an unknown node both
    // give an empty result.
    EXPECT_FALSE(typed::current_f32(store, 5, 9));
    EXPECT_FALSE(typed::target_vec2(store, 6, 2));
}

TEST(Store, TickSettlesASpring) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 0.0f);
    ASSERT_TRUE(animate(store, t, 100.0f, motion_of(Layer::spring(0.3f, 0.0f), 5)));
    // The end time is known as soon as the request is made, before any tick. The check that it
    // lies beyond 0.2 keeps both samples in the loop below inside the motion.
    const double settle = store.track_busy_until[t];
    ASSERT_GT(settle, 0.2);
    EXPECT_TRUE(typed::is_track_live(store, 1, 1));
    EXPECT_EQ(typed::target_f32(store, 1, 1), 100.0f);

    // The same spring evaluated on its own, from value 0 and velocity 0 toward 100. The motion
    // starts at time 0, so the elapsed time equals `now`.
    const quarn_motion::spring::Spring s{0.3f, 0.0f};
    for (double now : {0.1, 0.2}) {
        store.advance_time(now);
        store.tick();
        EXPECT_EQ(store.changed, (std::vector<TrackHandle>{store.handle(t)}));
        EXPECT_FLOAT_EQ(store.value[t], s.sample(0.0f, 0.0f, 100.0f, float(now)).value) << now;
        EXPECT_TRUE(store.current_events().empty());
    }
    store.advance_time(settle);
    store.tick();
    EXPECT_EQ(store.value[t], 100.0f); // snapped exactly onto the target
    EXPECT_EQ(store.velocity[t], 0.0f);
    // Order matters: Settled comes first and names the track by index and generation with token 0,
    // then Completed carries token 5 with finished set to 1.
    const std::vector<StoreEvent> want = {
        {EventKind::Settled, 0, 1, t, store.tracks[t].generation, 0, 1},
        {EventKind::Completed, 1, 1, 0, 0, 5, 1},
    };
    EXPECT_EQ(std::vector<StoreEvent>(store.events.begin(), store.events.end()), want);
    EXPECT_FALSE(store.is_active(t));
    EXPECT_FALSE(store.is_node_animating(1));

    // One more tick drops the events of the last frame, and the settled track no longer counts as
    // changed.
    store.advance_time(settle + 0.1);
    store.tick();
    EXPECT_TRUE(store.current_events().empty());
    EXPECT_TRUE(store.changed.empty());
}

TEST(Store, DelayedRequestWaitsIdle) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 0.0f);
    ASSERT_TRUE(animate(store, t, 10.0f, motion_of(Layer::tween(0.5f, Easing::linear()), 0, 1.0f)));
    EXPECT_EQ(store.track_waiting_until[t], 1.0);
    // While a request waits there are two answers: the typed getter looks ahead to the queued
    // target, and the lane's own target stays at 0 until the request starts.
    EXPECT_EQ(typed::target_f32(store, 1, 1), 10.0f); // the queued request's target
    EXPECT_EQ(store.target[t], 0.0f);
    EXPECT_EQ(store.waiting_until(), 1.0);

    store.tick(); // idle: reported once
    EXPECT_EQ(store.changed.size(), 1u);
    store.advance_time(0.5);
    store.tick();
    EXPECT_TRUE(store.changed.empty());
    EXPECT_EQ(store.value[t], 0.0f);

    store.advance_time(1.25); // a late frame: the request still starts at 1
    store.tick();
    EXPECT_EQ(store.changed.size(), 1u);
    EXPECT_EQ(store.main[t].start, 1.0);
    // Measured from the planned start, 0.25 of the 0.5 seconds have passed, so the linear tween is
    // halfway to 10. Starting at the late frame instead would still give 0.
    EXPECT_FLOAT_EQ(store.value[t], 5.0f);
    EXPECT_FALSE(store.waiting_until());
}

TEST(Store, EventsAreVisibleForOneFrame) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 0.0f);
    animate(store, t, 1.0f, motion_of(Layer::spring(0.3f, 0.0f), 9));
    store.tick();
    // The jump replaces token 9 and records its event at once. That event must outlive the next
    // tick, or a reader that looks once per frame after the tick would miss it; the tick after
    // that one removes it.
    store.set_raw(t, std::array{4.0f}); // a jump between frames
    EXPECT_EQ(store.current_events().size(), 1u);
    store.tick();
    ASSERT_EQ(store.current_events().size(), 1u);
    EXPECT_EQ(store.current_events()[0].token, 9u);
    EXPECT_EQ(store.current_events()[0].finished, 0);
    store.tick();
    EXPECT_TRUE(store.current_events().empty());
}

TEST(Store, SettlingTwoTracksInOneTick) {
    AnimationStore store;
    const std::uint32_t a = scalar(store, 1, 0.0f);
    const std::uint32_t b = scalar(store, 2, 0.0f);
    animate(store, a, 1.0f, motion_of(Layer::tween(0.2f, Easing::linear())));
    animate(store, b, 1.0f, motion_of(Layer::tween(0.2f, Easing::linear())));
    // Both tweens end in the same tick. Once the first track leaves the list, the second takes its
    // slot, so a loop that simply stepped on would skip it and leave it active for another frame.
    ASSERT_EQ(store.active, (std::vector<std::uint32_t>{a, b}));
    store.advance_time(0.5);
    store.tick();
    EXPECT_TRUE(store.active.empty());
    ASSERT_EQ(store.events.size(), 2u);
    EXPECT_EQ(store.events[0].node, 1u);
    EXPECT_EQ(store.events[1].node, 2u); // moved into the first's place, processed in the same tick
    EXPECT_EQ(store.value[a], 1.0f);
    EXPECT_EQ(store.value[b], 1.0f);
}

TEST(Store, RetargetKeepsVelocity) {
    AnimationStore store;
    // Giving `continuity` a value turns on the measurement read at the end of the test. Two
    // requests follow but the count is 1, since the first starts from rest and only the second is
    // a retarget.
    store.continuity = RetargetContinuity{};
    const std::uint32_t t = store.ensure(1, 1, 0, std::array{0.0f}, 1);
    animate(store, t, 100.0f, motion_of(Layer::spring(0.5f, 0.0f)));
    store.advance_time(0.12);
    store.tick();
    const LaneState before = store.sample_lane(t, 0.12);
    // These checks make sure the track is in mid-flight and fast. Near rest, a retarget that
    // dropped the velocity could pass unnoticed.
    ASSERT_GT(before.velocity, 100.0f);
    ASSERT_GT(before.value, 20.0f);
    ASSERT_LT(before.value, 80.0f);

    // Back toward a target below the current value: it keeps rising briefly, then turns.
    const float back = before.value - 10.0f;
    animate(store, t, back, motion_of(Layer::spring(0.5f, 0.0f)));
    const LaneState after = store.sample_lane(t, 0.12);
    EXPECT_FLOAT_EQ(after.value, before.value);
    EXPECT_NEAR(after.velocity, before.velocity, 1e-3f * before.velocity);
    EXPECT_EQ(store.main[t].c[0], before.value - back); // displacement 10 at the retarget
    store.advance_time(0.13);
    store.tick();
    // Although the target now lies 10 below, the upward velocity of more than 100 per second
    // carries the value higher for the next hundredth of a second.
    EXPECT_GT(store.value[t], before.value);
    ASSERT_TRUE(store.continuity);
    EXPECT_EQ(store.continuity->count, 1u);
    EXPECT_LT(store.continuity->largest_jump, 1e-3f * before.velocity);
}

TEST(Store, AdditiveTweensStack) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 0.0f);
    animate(store, t, 100.0f, motion_of(Layer::tween(1.0f, Easing::linear())));
    store.advance_time(0.25);
    store.tick();
    const float at = store.sample_lane(t, 0.25).value;
    EXPECT_FLOAT_EQ(at, 25.0f);
    // The main tween keeps its offset, now −75, and the overlay adds the old target minus the new
    // one, 100. The value stays 0 − 75 + 100 = 25, so the target can change at once without moving
    // what is shown.
    animate(store, t, 0.0f, motion_of(Layer::tween(1.0f, Easing::linear())));
    EXPECT_EQ(store.target[t], 0.0f);
    EXPECT_FLOAT_EQ(store.sample_lane(t, 0.25).value, at); // no jump
    ASSERT_NE(store.overlay_head[t], NONE);
    const auto& overlay = store.overlays[store.overlay_head[t]].curve;
    EXPECT_EQ(overlay.kind, CurveKind::Tween);
    EXPECT_EQ(overlay.c[0], 100.0f);     // only the change of target
    EXPECT_EQ(store.main[t].start, 0.0); // the first tween continues

    // The first tween ends at 1.0; its overlay partner runs on to 1.25 without a jump.
    store.advance_time(1.1);
    store.tick();
    EXPECT_EQ(store.main[t].start, 0.0);
    // At 1.1 the main offset has run out and the overlay, started at 0.25, is 0.85 through: 15 of
    // its 100 remain. The track has to stay active until 1.25, when the overlay ends too.
    EXPECT_NEAR(store.value[t], 100.0f * (1.0f - 0.85f), 1e-3f);
    store.advance_time(1.3);
    store.tick();
    EXPECT_EQ(store.value[t], 0.0f);
    EXPECT_FALSE(store.is_active(t));
}

TEST(Store, EndedOverlayIsRetiredWhileTheMainCurveRuns) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 0.0f);
    animate(store, t, 100.0f, motion_of(Layer::tween(2.0f, Easing::linear())));
    store.advance_time(0.5);
    store.tick();
    animate(store, t, 50.0f, motion_of(Layer::tween(0.25f, Easing::linear())));
    ASSERT_NE(store.overlay_head[t], NONE);
    // The overlay ran from 0.5 to 0.75 and is over, while the main tween is 0.4 through its 2
    // seconds. Its offset is still −60, so the value is 50 − 60 = −10, below both the start and
    // the new target.
    store.advance_time(0.8);
    store.tick();
    EXPECT_EQ(store.overlay_head[t], NONE);
    EXPECT_TRUE(store.is_active(t));
    // The main tween's offset now counts from the new target; the retired overlay was at 0.
    EXPECT_FLOAT_EQ(store.value[t], 50.0f - 100.0f * (1.0f - 0.4f));
}

TEST(Store, EighthOverlayCollapses) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 0.0f);
    animate(store, t, 10.0f, motion_of(Layer::tween(1.0f, Easing::linear())));
    // Each step raises the target by 10 and adds an overlay of −10. After seven the target is 80,
    // the main offset −10 and the overlays −70 together, so the lane still reads 0.
    for (int i = 1; i <= 7; ++i)
        animate(store, t, 10.0f + 10.0f * float(i), motion_of(Layer::tween(1.0f, Easing::linear())));
    std::size_t count = 0;
    for (std::uint32_t o = store.overlay_head[t]; o != NONE; o = store.overlays[o].next)
        ++count;
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(store.sample_lane(t, 0.0).value, 0.0f);

    // One request beyond seven overlays folds the stack into a single tween that carries the whole
    // distance, 0 − 90. This bounds the number of curves to evaluate per lane, and the value at
    // that moment does not jump.
    animate(store, t, 90.0f, motion_of(Layer::tween(1.0f, Easing::linear())));
    EXPECT_EQ(store.overlay_head[t], NONE);
    EXPECT_EQ(store.main[t].kind, CurveKind::Tween);
    EXPECT_EQ(store.main[t].c[0], -90.0f);
    EXPECT_EQ(store.sample_lane(t, 0.0).value, 0.0f);
}

TEST(Store, CollapsedSpringsUseFixedEpsilons) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 0.0f);
    MotionSpec spec = motion_of(Layer::spring(0.4f, 0.0f));
    // Springs need this set explicitly to stack; with the blend that motion_of gives them, a
    // retarget restarts the main curve, as RetargetKeepsVelocity shows.
    spec.blend = Blend::Additive;
    // The first request becomes the main curve, the next seven overlays, the ninth collapses.
    for (int i = 1; i <= 9; ++i) {
        store.advance_time(0.01 * i);
        store.animate_raw(t, std::array{10.0f * float(i)}, spec);
        EXPECT_EQ(store.overlay_head[t] == NONE, i == 1 || i == 9) << i;
    }
    const LaneState now = store.sample_lane(t, 0.09);
    // The collapsed curve should equal one fresh spring that starts at 0.09 from the present
    // offset to 90 with the present velocity. The last two arguments are the epsilons; comparing
    // `end` is what shows a collapse that used others.
    const auto want = Layer::spring(0.4f, 0.0f).start(0.09, now.value - 90.0f, now.velocity, 1e-4f, 0.001f);
    EXPECT_EQ(store.main[t].end, want.end);
    EXPECT_EQ(store.main[t].c[0], want.c[0]);
}

TEST(Store, InheritWithTheSameTargetsStartsNothing) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 3.0f);
    // Nothing starts, yet token 11 is reported as finished straight away, so a caller waiting for
    // it is not left hanging.
    EXPECT_FALSE(animate(store, t, 3.0f, motion_of(Layer::spring(0.3f, 0.0f), 11)));
    ASSERT_EQ(store.events.size(), 1u);
    EXPECT_EQ(store.events[0], (StoreEvent{EventKind::Completed, 1, 1, 0, 0, 11, 1}));
    EXPECT_FALSE(store.is_active(t));

    // While moving, a repeated request takes over the token: the old one is replaced.
    animate(store, t, 8.0f, motion_of(Layer::spring(0.3f, 0.0f), 12));
    EXPECT_FALSE(animate(store, t, 8.0f, motion_of(Layer::spring(0.3f, 0.0f), 13)));
    EXPECT_EQ(store.events.back(), (StoreEvent{EventKind::Completed, 0, 1, 0, 0, 12, 1}));
    EXPECT_EQ(store.tracks[t].token, 13u);

    // Mode rest restarts even with the same target.
    MotionSpec rest = motion_of(Layer::spring(0.3f, 0.0f));
    rest.velocity_mode = VelocityMode::Rest;
    EXPECT_TRUE(animate(store, t, 8.0f, rest));
    // For a curve of the form (x0 + B·t)·e^(−ω·t) the velocity at t = 0 is B − ω·x0. Here c[0]
    // holds x0, c[1] holds B and c[4] holds ω, so the difference must vanish for a start from
    // rest.
    EXPECT_EQ(store.main[t].c[1] - store.main[t].c[4] * store.main[t].c[0], 0.0f); // B − ω·x0 = v = 0
}

TEST(Store, DelayedRequestsReplaceQueuedOnes) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 0.0f);
    store.advance_time(1.0);
    animate(store, t, 5.0f, motion_of(Layer::spring(0.3f, 0.0f), 0, 0.2f));
    ASSERT_NE(store.pending_head[t], NONE);
    // The delay is a float, and 0.2f is not quite the double 0.2. Widening the same float gives
    // the sum the store computes; a literal 1.2 would fall outside the tolerance.
    EXPECT_DOUBLE_EQ(store.pending[store.pending_head[t]].start, 1.0 + double(0.2f));
    // No velocity came with the request, and NaN marks that in the queue. Zero could not, as it is
    // a velocity a caller may really ask for.
    EXPECT_TRUE(std::isnan(store.pending[store.pending_head[t]].velocity));

    store.advance_time(1.1);
    // The new start, 1.3, is later than the queued 1.2. Had the first request been kept, it would
    // still be at the head with target 5.
    animate(store, t, 7.0f, motion_of(Layer::spring(0.3f, 0.0f), 0, 0.2f));
    const std::uint32_t p = store.pending_head[t];
    ASSERT_NE(p, NONE);
    EXPECT_EQ(store.pending[p].next, NONE); // the first request is gone
    EXPECT_EQ(store.pending[p].target, 7.0f);
    EXPECT_DOUBLE_EQ(store.pending[p].start, 1.1 + double(0.2f));
}

TEST(Store, PendingRequestsStaySortedAndStable) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 0.0f);
    const double starts[] = {2.0, 1.0, 2.0, 0.5};
    // Pushes straight into the queue, because delayed requests made through animate replace one
    // another, as the test above shows. The target records the insertion number: 3 starts at 0.5
    // and 1 at 1.0, then 0 and 2 share 2.0 and keep the order they came in.
    for (int i = 0; i < 4; ++i)
        store.push_pending(t, {Layer::none(), starts[i], float(i), 0.0f, NONE, Blend::Restart});
    std::vector<float> order;
    for (std::uint32_t p = store.pending_head[t]; p != NONE; p = store.pending[p].next)
        order.push_back(store.pending[p].target);
    EXPECT_EQ(order, (std::vector<float>{3, 1, 0, 2}));
}

TEST(Store, Decay) {
    AnimationStore store;
    const std::uint32_t t = scalar(store, 1, 10.0f);
    MotionSpec spec = motion_of(Layer::decay(5.0f));
    spec.velocity_mode = VelocityMode::Given;
    spec.velocity = 500.0f;
    // A decay takes its end from the velocity, not from the target passed in: 10 + 500 / 5 = 110.
    // The 0 given here has no effect, and the offset is the start minus that end, −100.
    EXPECT_TRUE(animate(store, t, 0.0f, spec));
    EXPECT_EQ(store.target[t], 110.0f);
    EXPECT_EQ(store.main[t].kind, CurveKind::Decay);
    EXPECT_EQ(store.main[t].c[0], -100.0f);
    EXPECT_DOUBLE_EQ(store.tracks[t].due, 0.2); // 1 / rate

    const std::uint32_t still = scalar(store, 2, 10.0f);
    spec.velocity = 0.0f;
    // With no velocity the end is the present value, 10, so no curve is needed and the lane's main
    // curve stays empty.
    animate(store, still, 0.0f, spec);
    EXPECT_TRUE(store.main[still].is_empty());
    EXPECT_EQ(store.target[still], 10.0f);
}

TEST(Store, ReducedMotionRewritesTheRequest) {
    AnimationStore store;
    store.reduced_motion = true;
    const std::uint32_t frame = store.ensure(1, 1, 0, std::array{0.0f}, 1);
    const std::uint32_t colour = store.ensure(1, 2, 5, std::array{0.0f}, 1);
    MotionSpec a = motion_of(Layer::spring(0.3f, 0.0f));
    // animate_raw rewrites the spec it is given, so each call needs a copy of its own to inspect
    // afterwards. The by-value helper above would hide the rewrite. The lane kind decides the
    // outcome: kind 0 jumps to its target, and kind 5 gets a short tween.
    MotionSpec b = a;
    store.animate_raw(frame, std::array{10.0f}, a);
    store.animate_raw(colour, std::array{1.0f}, b);
    EXPECT_EQ(a.layer, Layer::none());
    EXPECT_EQ(store.target[frame], 10.0f);
    EXPECT_TRUE(store.main[frame].is_empty());
    EXPECT_EQ(b.layer, Layer::tween(0.18f, quarn_motion::easing::EASE_IN_OUT));
    EXPECT_EQ(store.main[colour].kind, CurveKind::Tween);
}

TEST(Store, ExplicitVelocitiesOverrideTheMode) {
    AnimationStore store;
    const std::uint32_t t = store.ensure(1, 1, 9, std::array{0.f, 0.f}, 2);
    MotionSpec spec = motion_of(Layer::cubic(1.0f, 0.0f));
    const std::array<float, 2> v{3.0f, -4.0f};
    // Lane 0 is already on its target, but a given velocity is enough to start it. This is the
    // first track in the store, so its lanes sit at t and t + 1.
    store.animate_raw(t, std::array{0.f, 1.f}, spec, std::span<const float>(v));
    EXPECT_FLOAT_EQ(store.sample_lane(t, 0.0).velocity, 3.0f); // target unchanged, still started
    EXPECT_FLOAT_EQ(store.sample_lane(t + 1, 0.0).velocity, -4.0f);
}

TEST(Store, NodeClocks) {
    AnimationStore store;
    store.advance_time(10.0);
    const std::uint32_t t = scalar(store, 4, 0.0f);
    animate(store, t, 1.0f, motion_of(Layer::tween(1.0f, Easing::linear())));
    EXPECT_EQ(store.main[t].start, 10.0);

    // From here the node's clock runs on its own from the present time: 10 + (now − 10) · 0.5,
    // which makes 12 out of 14.
    store.set_node_time_scale(4, 0.5f);
    EXPECT_EQ(store.node_time_scale(4), 0.5f);
    EXPECT_EQ(store.node_time(4), 10.0);
    EXPECT_EQ(store.main[t].start, 10.0); // Δ = 0: nothing shifts
    store.advance_time(14.0);
    EXPECT_EQ(store.node_time(4), 12.0);
    store.tick();
    EXPECT_FLOAT_EQ(store.value[t], 1.0f);

    const std::uint32_t w = store.ensure(4, 2, 9, std::array{0.0f}, 1);
    animate(store, w, 1.0f, motion_of(Layer::tween(1.0f, Easing::linear())));
    EXPECT_EQ(store.main[w].start, 12.0);
    store.advance_time(15.0);
    EXPECT_EQ(store.node_time(4), 12.5);
    // Back at scale 1 the node follows the store's time again, so its clock jumps from 12.5 to 15.
    // Its curves must move by the same 2.5: the second tween was 0.5 in before, 12.5 − 12, and
    // still is, 15 − 14.5. The node's own clock goes to the free list.
    store.set_node_time_scale(4, 1.0f);
    EXPECT_EQ(store.node_time(4), 15.0);
    EXPECT_EQ(store.main[w].start, 14.5); // shifted by +2.5
    EXPECT_EQ(store.free_clocks.size(), 1u);

    // Bad scales are replaced, not stored: NaN becomes 1 and a negative scale becomes 0, so a
    // node's time never runs backwards.
    store.set_node_time_scale(4, std::nanf(""));
    EXPECT_EQ(store.node_time_scale(4), 1.0f);
    store.set_node_time_scale(4, -2.0f);
    EXPECT_EQ(store.node_time_scale(4), 0.0f);
    EXPECT_EQ(store.free_clocks.size(), 0u); // the freed clock is reused
}

TEST(Store, WaitingUntilThroughAScaledClock) {
    AnimationStore store;
    // Starting below zero gives the node clock an origin other than 0, so a conversion that left
    // the origin out would give a wrong number.
    store.advance_time(-2.0);
    const std::uint32_t t = scalar(store, 1, 0.0f);
    store.set_node_time_scale(1, 0.5f);
    store.advance_time(10.0); // the node clock reads −2 + 12 · 0.5 = 4
    ASSERT_EQ(store.node_time(1), 4.0);
    animate(store, t, 1.0f, motion_of(Layer::spring(0.3f, 0.0f), 0, 1.0f));
    EXPECT_EQ(store.waiting_until(), 12.0); // 10 + (5 − 4) / 0.5

    // A frozen clock is skipped; a moving track anywhere means frames are needed.
    const std::uint32_t frozen = scalar(store, 3, 0.0f);
    store.set_node_time_scale(3, 0.0f);
    // This request has no delay, but at scale 0 its clock stands still, so more frames would not
    // move it. Nor can a scale of 0 be turned into a wake time, since the conversion divides by
    // the scale.
    animate(store, frozen, 1.0f, motion_of(Layer::spring(0.3f, 0.0f)));
    EXPECT_EQ(store.waiting_until(), 12.0);
    const std::uint32_t moving = scalar(store, 2, 0.0f);
    animate(store, moving, 1.0f, motion_of(Layer::spring(0.3f, 0.0f)));
    // An empty result has two meanings: something is moving and needs frames now, or, as for the
    // new store on the next line, nothing is waiting at all. Callers have to tell these apart by
    // other means.
    EXPECT_FALSE(store.waiting_until());
    EXPECT_FALSE(AnimationStore{}.waiting_until());
}

TEST(Store, RemoveNodeFreesEveryTrack) {
    AnimationStore store;
    const std::uint32_t a = scalar(store, 1, 0.0f);
    const std::uint32_t b = store.ensure(1, 2, 9, std::array{0.0f}, 1);
    scalar(store, 2, 0.0f);
    animate(store, a, 1.0f, motion_of(Layer::spring(0.3f, 0.0f), 21));
    animate(store, b, 1.0f, motion_of(Layer::spring(0.3f, 0.0f), 22));
    store.set_node_time_scale(1, 0.5f);
    EXPECT_TRUE(store.is_node_animating(1));
    // Removal reports both tokens as unfinished, takes the tracks off the active list and gives
    // back the node's clock, so the scale reads as the default 1 again. Node 2 keeps its track.
    store.remove_node(1);
    EXPECT_FALSE(store.is_node_animating(1));
    EXPECT_FALSE(store.find(1, 1));
    EXPECT_FALSE(store.find(1, 2));
    EXPECT_TRUE(store.find(2, 1));
    EXPECT_TRUE(store.active.empty());
    ASSERT_EQ(store.events.size(), 2u);
    EXPECT_EQ(store.events[0].finished, 0);
    EXPECT_EQ(store.free_clocks.size(), 1u);
    EXPECT_EQ(store.node_time_scale(1), 1.0f);
}

TEST(Store, UnlinkKeepsTheNodeListWhole) {
    AnimationStore store;
    const std::uint32_t a = store.ensure(1, 1, 9, std::array{0.0f}, 1);
    const std::uint32_t b = store.ensure(1, 2, 9, std::array{0.0f}, 1);
    const std::uint32_t c = store.ensure(1, 3, 9, std::array{0.0f}, 1);
    // New tracks go to the front of the node's list, so it reads c, b, a here. Taking out b has to
    // join c to a.
    store.unlink_node(1, b); // from the middle
    EXPECT_EQ(*store.node_first.find(1), c);
    EXPECT_EQ(store.tracks[c].next, a);
    store.unlink_node(1, c); // the head
    EXPECT_EQ(*store.node_first.find(1), a);
    store.unlink_node(1, a);
    // With its last track gone the node loses its map entry altogether, rather than keeping one
    // that points at nothing.
    EXPECT_EQ(store.node_first.find(1), nullptr);
}

TEST(Store, ShiftLanesMovesWithoutDisturbingMotion) {
    AnimationStore store;
    const std::uint32_t t = store.ensure(1, 1, 9, std::array{0.f, 0.f}, 2);
    MotionSpec delayed = motion_of(Layer::tween(1.0f, Easing::linear()), 0, 0.5f);
    store.animate_raw(t, std::array{10.f, 0.f}, delayed);
    // The tick reports the new track and empties the touched list, so the single entry counted at
    // the end comes from the shift alone.
    store.tick();
    // The shift is added to the lane's target, 0 to 5, and to the queued one, 10 to 15, so the
    // distance still to travel stays 10. The final targets come from the queued request, and
    // final_target4 fills the lanes the track lacks with 0.
    store.shift_lanes(t, std::array{5.0f, 0.0f});
    EXPECT_EQ(store.target[t], 5.0f);
    EXPECT_EQ(store.pending[store.pending_head[t]].target, 15.0f);
    std::array<float, 2> finals{};
    EXPECT_TRUE(store.final_targets(store.handle(t), finals));
    EXPECT_EQ(finals[0], 15.0f);
    EXPECT_EQ(store.final_target4(t), (std::array<float, 4>{15.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(store.touched.size(), 1u);
}

TEST(Store, AtRestOn) {
    AnimationStore store;
    const std::uint32_t t = store.ensure(1, 1, 9, std::array{2.f, 3.f}, 2);
    EXPECT_TRUE(store.at_rest_on(t, std::array{2.f, 3.f}, 2));
    EXPECT_FALSE(store.at_rest_on(t, std::array{2.f, 4.f}, 2));
    // Only the first lanes, as many as the last argument says, are compared, so the difference in
    // lane 1 does not count.
    EXPECT_TRUE(store.at_rest_on(t, std::array{2.f, 4.f}, 1));
    MotionSpec spring = motion_of(Layer::spring(0.3f, 0.0f));
    store.animate_raw(t, std::array{2.f, 5.f}, spring);
    // Lane 0 sits at 2 with target 2, but activity belongs to the whole track, and lane 1 is
    // moving.
    EXPECT_FALSE(store.at_rest_on(t, std::array{2.f}, 1)); // active
}

TEST(Store, SampleVec2IsFresh) {
    AnimationStore store;
    // The first value of a property is placed without motion, so this call has to come before the
    // animated one.
    store.set_value(1, 2, 9, Vec2{0, 0});
    store.animate_value(1, 2, 9, Vec2{10, 20}, motion_of(Layer::tween(1.0f, Easing::linear())));
    store.advance_time(0.5);
    EXPECT_EQ(typed::current_vec2(store, 1, 2), (Vec2{0, 0})); // as of the last tick
    EXPECT_EQ(typed::sample_vec2(store, 1, 2), (Vec2{5, 10}));
    std::array<float, 2> v{}, vel{};
    EXPECT_TRUE(store.sample_track(store.handle(*store.find(1, 2)), v, vel));
    // The second lane covers 20 in one second on a linear curve, so its velocity is 20 throughout.
    EXPECT_FLOAT_EQ(vel[1], 20.0f);
    EXPECT_FALSE(store.sample_track(TrackHandle{99, 0}, v, vel));
}

TEST(Store, RestEpsilons) {
    EXPECT_EQ(rest_epsilon(0, 2.0f), 1.0f / 256.0f);
    // The second argument matters for these two kinds, but not as a plain quotient: 1 / (128 · 2)
    // is the 1/256 above, whereas 1 / (128 · 0.5) would be 1/64, and 1/128 is expected.
    EXPECT_EQ(rest_epsilon(8, 0.5f), 1.0f / 128.0f);
    EXPECT_EQ(rest_epsilon(1, 2.0f), 1e-5f);
    EXPECT_EQ(rest_epsilon(3, 2.0f), 1.0f / 1024.0f);
    // The same epsilon applies to the tracks made by scalar(), and
    // CollapsedSpringsUseFixedEpsilons passes it in by hand.
    EXPECT_EQ(rest_epsilon(9, 2.0f), 1e-4f);
}

} // namespace

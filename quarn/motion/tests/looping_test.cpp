/*
 * Checks loops and keyframe sequences at hand-picked times, with no running clock. A test builds a
 * LoopTrack from a pattern, period, delay and start time, then passes the time it asks about to
 * phase, sample_at, offset or pose. Three calls change a track along the way: retime swaps its
 * spec, enabled switches it off or on, and shift moves its stored times. Since later asserts build
 * on the state those calls leave behind, the order of steps within a test matters. sequence_sample
 * is also tested by itself, and the last test checks that bad specs end the process.
 */
#include "quarn/motion/looping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quarn_motion::looping;
using quarn_motion::easing::Easing;
using quarn_motion::easing::Stop;
using quarn_motion::sequence::Keyframe;
using quarn_motion::sequence::sequence_sample;
using quarn_motion::value::Vec2;

// The delay is added to the start time given to LoopTrack, so with the default of 0 the loop runs
// from that time itself.
LoopSpec spec_of(LoopPattern p, double period, double delay = 0.0) { return {p, period, delay}; }

TEST(Looping, SpinPhaseAndRetime) {
    LoopTrack spin(spec_of(LoopPattern::spin(), 2.0, 0.5), 10.0);
    struct Case {
        double t, phase;
    };
    // The loop begins at 10.0 + 0.5 = 10.5 and the phase is 0 until then. After that it is (t −
    // 10.5) / 2 without its whole part: 11.0 gives 0.25, and 12.5 is one full period, which wraps
    // to 0.
    const Case cases[] = {{9.0, 0.0},  {10.4, 0.0}, {10.5, 0.0}, {11.0, 0.25},
                          {11.5, 0.5}, {12.5, 0.0}, {13.0, 0.25}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(spin.phase(c.t), c.phase) << c.t;
    // A quarter of a turn in radians: 0.25 × 2π. With the first argument true the spin rests at 0
    // instead.
    EXPECT_FLOAT_EQ(spin.sample_at(false, 11.0, 0.0), 1.5707964f);
    EXPECT_EQ(spin.sample_at(true, 11.0, 0.0), 0.0f);
    EXPECT_FALSE(spin.offset(false, 11.0));
    EXPECT_FALSE(spin.pose(false, 11.0));

    // Retiming keeps the phase reached so far, 0.25 at 11.0, and counts on from there with the new
    // period: 12.0 gives 0.25 + 1/4, and 14.0 gives 0.25 + 3/4, which wraps to 0.
    spin.retime(spec_of(LoopPattern::spin(), 4.0, 0.5), 11.0);
    EXPECT_DOUBLE_EQ(spin.phase(11.0), 0.25);
    EXPECT_DOUBLE_EQ(spin.phase(12.0), 0.5); // half the speed
    EXPECT_DOUBLE_EQ(spin.phase(14.0), 0.0);

    // Retiming to the same spec changes nothing, even where the phase would be recomputed.
    const LoopTrack before = spin;
    spin.retime(spin.spec, 20.0);
    EXPECT_EQ(spin.start, before.start);
    EXPECT_EQ(spin.phase_offset, before.phase_offset);
}

TEST(Looping, PulseAndItsFade) {
    // One period runs from 0.4 up to 1.0 and back, so the peak is at half the period. Time 0.5 is
    // halfway up: 0.4 + 0.6 × 0.5 = 0.7.
    LoopTrack pulse(spec_of(LoopPattern::pulse(0.4f, 1.0f), 2.0), 0.0);
    EXPECT_FLOAT_EQ(pulse.sample_at(false, 0.0, 0.0), 0.4f);
    EXPECT_FLOAT_EQ(pulse.sample_at(false, 1.0, 0.0), 1.0f);
    EXPECT_FLOAT_EQ(pulse.sample_at(false, 2.0, 0.0), 0.4f);
    EXPECT_FLOAT_EQ(pulse.sample_at(false, 0.5, 0.0), 0.7f); // ease-in-out of 0.5 is 0.5
    EXPECT_EQ(pulse.sample_at(true, 1.0, 0.0), 0.4f);
    EXPECT_TRUE(pulse.active(0.0));
    EXPECT_FALSE(pulse.pending_start(0.0));

    // Switching off at the peak starts a spring fade in curves[0] that leaves from the value shown
    // at that moment, 1.0, and heads for 0.4.
    pulse.enabled(false, 1.0);
    EXPECT_EQ(pulse.enable_layer, quarn_motion::layer::Layer::spring(0.18f, 0.0f));
    EXPECT_FLOAT_EQ(pulse.sample_at(false, 1.0, 0.0), 1.0f); // no jump when switched off
    // The end follows from how long the spring takes to settle, so it is only bounded. The track
    // stays active up to that time and is idle exactly at it.
    const double fade_end = pulse.curves[0].end;
    EXPECT_GT(fade_end, 1.1);
    EXPECT_LT(fade_end, 1.5);
    EXPECT_TRUE(pulse.active(fade_end - 0.01));
    EXPECT_FALSE(pulse.active(fade_end));
    EXPECT_EQ(pulse.sample_at(false, fade_end, 0.0), 0.4f); // settled at `from`
    const float mid = pulse.sample_at(false, 1.09, 0.0);
    EXPECT_GT(mid, 0.4f);
    EXPECT_LT(mid, 1.0f);

    // Switching off twice starts nothing new.
    const auto fade = pulse.curves[0];
    // 1.05 lies inside the running fade. A restart would move the curve's start to 1.05 and
    // stretch the fade.
    pulse.enabled(false, 1.05);
    EXPECT_EQ(pulse.curves[0].start, fade.start);
}

TEST(Looping, SwayAndDriftOffsets) {
    // At half its period a sway is at the midpoint of its two points, (0, 2), and not at the far
    // one as a pulse is. The midpoint is also where it rests when the first argument is true. Its
    // motion comes out through offset, so sample_at gives a neutral 1.
    LoopTrack sway(spec_of(LoopPattern::sway({-2, 0}, {2, 4}), 1.0), 0.0);
    EXPECT_EQ(sway.offset(false, 0.0), (Vec2{-2, 0}));
    EXPECT_EQ(sway.offset(false, 0.5), (Vec2{0, 2}));
    EXPECT_EQ(sway.offset(true, 0.3), (Vec2{0, 2}));
    EXPECT_EQ(sway.sample_at(false, 0.3, 0.0), 1.0f);

    // A quarter of the period moves a linear drift a quarter of the way, 2.5 of 10. The tag of a
    // drift depends on its easing: 0 for linear, 1 for EASE.
    LoopTrack drift(spec_of(LoopPattern::drift(Easing::linear(), {0, 0}, {10, 0}), 4.0), 0.0);
    EXPECT_EQ(drift.offset(false, 1.0), (Vec2{2.5f, 0}));
    EXPECT_EQ(drift.spec.pattern.tag(), 0);
    EXPECT_EQ(LoopPattern::drift(quarn_motion::easing::EASE, {}, {}).tag(), 1);
    EXPECT_EQ(LoopPattern::sway({}, {}).tag(), 8);
}

TEST(Looping, KeyframesAtTheSharedPhase) {
    static constexpr Stop stops[] = {{0, 0}, {0.5f, 1}, {1, 0}};
    const LoopTrack k(spec_of(LoopPattern::stop_keyframes(stops, 2.0f, 0.0f, 0.3f), 1.0), 0.0);
    struct Case {
        double shared;
        float want;
    };
    // Keyframes follow the shared phase and not the time argument, which is 99.0 throughout. The
    // shared phase is divided by the length 2.0 and wrapped: 3.0 gives 1.5, then 0.5, the top of
    // the tent; 4.5 gives 2.25, then 0.25, halfway up.
    const Case cases[] = {{0.5, 0.5f}, {3.0, 1.0f}, {0.0, 0.0f}, {1.5, 0.5f}, {4.5, 0.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(k.sample_at(false, 99.0, c.shared), c.want) << c.shared;
    EXPECT_EQ(k.sample_at(true, 0.0, 0.5), 0.3f);

    const LoopTrack shifted(spec_of(LoopPattern::stop_keyframes(stops, 2.0f, 0.25f, 0.0f), 1.0), 0.0);
    EXPECT_FLOAT_EQ(shifted.sample_at(false, 0.0, 0.5), 0.0f); // m = 0.25 − 0.25
    EXPECT_FLOAT_EQ(shifted.sample_at(false, 0.0, 0.0), 0.5f); // m wraps to 0.75

    // With no stops there is nothing to interpolate, and the sample is a neutral 1.
    const LoopTrack none(spec_of(LoopPattern::stop_keyframes({}, 2.0f, 0.0f, 0.0f), 1.0), 0.0);
    EXPECT_EQ(none.sample_at(false, 0.0, 0.7), 1.0f);
}

TEST(Looping, SequenceSample) {
    // A frame's easing shapes the segment that ends at it. The single step of the last frame jumps
    // only at its end, so the value stays 10 from time 1 until time 2.
    const Keyframe frames[] = {
        {Easing::linear(), 0.0, 0.0f, 1.0f},
        {Easing::linear(), 1.0, 10.0f, -1.0f},
        {Easing::steps(1, quarn_motion::easing::StepPosition::JumpEnd), 2.0, 20.0f, 0.0f},
    };
    EXPECT_EQ(sequence_sample(frames, -1.0), frames[0]);
    const Keyframe half = sequence_sample(frames, 0.5);
    EXPECT_EQ(half.value, 5.0f);
    EXPECT_EQ(half.weight, 0.0f); // 1 → −1 halfway is 0
    EXPECT_EQ(half.time, 0.5);
    EXPECT_EQ(sequence_sample(frames, 0.75).weight, 0.0f); // would be −0.5
    EXPECT_EQ(sequence_sample(frames, 1.5).value, 10.0f);  // the segment's own easing
    EXPECT_EQ(sequence_sample(frames, 1.5).easing, frames[2].easing);
    EXPECT_EQ(sequence_sample(frames, 2.0), frames[2]);
    EXPECT_EQ(sequence_sample(frames, 9.0), frames[2]);
}

TEST(Looping, SequenceStopsAndRestarts) {
    static const Keyframe frames[] = {{Easing::linear(), 0.0, 0.0f, 1.0f},
                                      {Easing::linear(), 1.0, 10.0f, 1.0f}};
    // Playback starts at 0.5 and lasts one period of 2.0, until 2.5. Time 1.5 is therefore phase
    // 0.5 and value 5. With the first argument true the last frame is shown at once.
    LoopTrack seq(spec_of(LoopPattern::sequence_of(frames, 1.0), 2.0, 0.5), 0.0);
    EXPECT_TRUE(seq.pending_start(0.2));
    EXPECT_FALSE(seq.active(0.2));
    EXPECT_TRUE(seq.active(0.5));
    EXPECT_DOUBLE_EQ(seq.phase(1.5), 0.5);
    EXPECT_FLOAT_EQ(seq.sample_at(false, 1.5, 0.0), 5.0f);
    EXPECT_FLOAT_EQ(seq.pose(false, 1.5)->value, 5.0f);
    EXPECT_EQ(seq.pose(true, 1.5)->value, 10.0f);
    EXPECT_EQ(seq.sample_at(true, 1.5, 0.0), 10.0f);
    EXPECT_FALSE(seq.active(2.5)); // played once

    // A sequence has no fade: switching it off jumps to the last frame and makes it inactive. Left
    // running, its phase at 1.0 would be 0.25.
    seq.enabled(false, 1.0);
    EXPECT_TRUE(seq.stopped);
    EXPECT_EQ(seq.phase(1.0), 1.0);
    EXPECT_EQ(seq.pose(false, 1.0)->value, 10.0f);
    EXPECT_FALSE(seq.active(1.0));

    seq.enabled(true, 3.0); // enable target is 0: restart after the delay
    EXPECT_FALSE(seq.stopped);
    EXPECT_EQ(seq.start, 3.5);
    EXPECT_DOUBLE_EQ(seq.phase(4.5), 0.5);

    // Retiming into or out of a sequence rebuilds the track.
    seq.retime(spec_of(LoopPattern::spin(), 1.0, 0.25), 10.0);
    // The new start is the retime time plus the new delay, 10.0 + 0.25. No phase, stop or fade is
    // carried over, and the enable target is back at 1.
    EXPECT_EQ(seq.start, 10.25);
    EXPECT_EQ(seq.targets[0], 1.0f);
    EXPECT_TRUE(seq.curves[0].is_empty());
}

TEST(Looping, ShiftMovesEveryTime) {
    LoopTrack t(spec_of(LoopPattern::pulse(0, 1), 1.0), 2.0);
    t.enabled(false, 2.5);
    const double end = t.curves[0].end;
    t.shift(3.0);
    EXPECT_EQ(t.start, 5.0);
    EXPECT_EQ(t.curves[0].start, 5.5);
    EXPECT_EQ(t.curves[0].end, end + 3.0);
    // The second curve was never used. Its end of minus infinity must stay so after 3.0 is added.
    EXPECT_EQ(t.curves[1].end, -std::numeric_limits<double>::infinity());
}

TEST(Looping, PatternEquality) {
    static constexpr Stop a[] = {{0, 0}, {1, 1}};
    static constexpr Stop b[] = {{0, 0}, {1, 0.5f}};
    // Both lists have two stops and differ only in the last value, so comparing lengths alone
    // would call them equal.
    EXPECT_NE(LoopPattern::stop_keyframes(a, 1, 0, 0), LoopPattern::stop_keyframes(b, 1, 0, 0));
    EXPECT_EQ(LoopPattern::pulse(0, 1), LoopPattern::pulse(0, 1));
    EXPECT_NE(LoopPattern::pulse(0, 1), LoopPattern::pulse(0, 2));
    EXPECT_NE(LoopPattern::spin(), LoopPattern::pulse(0, 1));
}

TEST(LoopingDeathTest, InvalidSpecsStop) {
    // EXPECT_DEATH matches these texts as regular expressions, hence the escaped parentheses.
    const char* period = "assertion failed: spec.period.is_finite\\(\\) && spec.period > 0.0";
    const char* delay = "assertion failed: spec.delay.is_finite\\(\\) && spec.delay >= 0.0";
    EXPECT_DEATH(LoopTrack(spec_of(LoopPattern::spin(), 0.0), 0.0), period);
    EXPECT_DEATH(LoopTrack(spec_of(LoopPattern::spin(), std::nan("")), 0.0), period);
    EXPECT_DEATH(LoopTrack(spec_of(LoopPattern::spin(), 1.0, -1.0), 0.0), delay);
    EXPECT_DEATH(LoopTrack(spec_of(LoopPattern::spin(), 1.0, INFINITY), 0.0), delay);
    // EXPECT_DEATH runs its statement in a child process, so this track is unchanged by the first
    // failing retime when the second one uses it.
    LoopTrack t(spec_of(LoopPattern::spin(), 1.0), 0.0);
    EXPECT_DEATH(t.retime(spec_of(LoopPattern::spin(), -1.0), 0.0), period);
    EXPECT_DEATH(t.retime(spec_of(LoopPattern::sequence_of({}, 1.0), 1.0, -1.0), 0.0), delay);
    // An empty sequence can be built; only sampling it stops the program.
    const LoopTrack empty(spec_of(LoopPattern::sequence_of({}, 1.0), 1.0), 0.0);
    EXPECT_DEATH(empty.sample_at(false, 0.5, 0.0), "index out of bounds");
}

} // namespace

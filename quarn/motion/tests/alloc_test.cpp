// Shows that a warm store ticks and retargets without touching the allocator.

#include <gtest/gtest.h>

#include <array>

#include "quarn/motion/store/store.hpp"
#include "quarn/motion/tests/count_allocations.hpp"
#include "quarn/motion/tests/motion_of.hpp"

namespace {

using quarn_motion::alloc_counter::allocations;
using quarn_motion::alloc_counter::counting;
using namespace quarn_motion::store;
using quarn_motion::easing::Easing;
using quarn_motion::layer::Layer;
using quarn_motion::layer::MotionSpec;

using quarn_motion::test_support::motion_of;

// One round of work on every track: spring retargets, additive tweens (overlays), delayed
// requests (pending records), decays, then ticks until everything settles again.
void round(AnimationStore& store, const std::vector<std::uint32_t>& tracks, double& t, float to) {
    std::uint64_t token = 1;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::uint32_t track = tracks[i];
        const std::array<float, 2> targets{to + float(i), -to};
        MotionSpec motion;
        switch (i % 4) {
        case 0:
            motion = motion_of(Layer::spring(0.3f, 0.2f), token++);
            break;
        case 1:
            motion = motion_of(Layer::tween(0.25f, Easing::linear()), token++);
            break;
        case 2:
            motion = motion_of(Layer::spring(0.2f, 0.0f), token++, 0.05f);
            break;
        default:
            motion = motion_of(Layer::decay(8.0f), token++);
            motion.velocity_mode = quarn_motion::layer::VelocityMode::Given;
            motion.velocity = 100.0f;
            break;
        }
        store.animate_raw(track, targets, motion);
    }
    for (int frame = 0; frame < 5; ++frame) {
        t += 1.0 / 60.0;
        store.advance_time(t);
        store.tick();
    }
    // Retarget mid-flight: restarts keep velocity, tweens stack as overlays.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::array<float, 2> targets{-to, to};
        MotionSpec spec =
            motion_of(i % 2 ? Layer::tween(0.2f, Easing::linear()) : Layer::spring(0.3f, 0.1f), 0);
        store.animate_raw(tracks[i], targets, spec);
    }
    while (!store.active.empty()) {
        t += 1.0 / 60.0;
        store.advance_time(t);
        store.tick();
    }
    store.tick(); // drop the last events
}

TEST(Allocation, WarmTickAndRetargetAllocateNothing) {
    AnimationStore store;
    store.continuity = RetargetContinuity{};
    std::vector<std::uint32_t> tracks;
    for (NodeId node = 1; node <= 64; ++node)
        tracks.push_back(store.ensure(node, 1, 0, std::array{0.f, 0.f}, 2));
    // Freeing and re-creating tracks goes through the free lists.
    const auto churn = [&] {
        for (NodeId node = 1; node <= 8; ++node)
            store.remove_node(node);
        for (NodeId node = 1; node <= 8; ++node)
            tracks[node - 1] = store.ensure(node, 1, 0, std::array{0.f, 0.f}, 2);
    };
    double t = 0.0;
    round(store, tracks, t, 50.0f); // warm: every list and pool reaches its size
    churn();

    allocations = 0;
    counting = true;
    round(store, tracks, t, 80.0f);
    churn();
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_GT(store.continuity->count, 0u);
}

TEST(Allocation, CountingSeesAllocations) {
    // The counter itself works: a growing store allocates.
    allocations = 0;
    counting = true;
    AnimationStore store;
    store.ensure(1, 1, 0, std::array{0.f}, 1);
    counting = false;
    EXPECT_GT(allocations.load(), 0);
}

} // namespace
